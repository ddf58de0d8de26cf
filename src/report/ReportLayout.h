#pragma once
// The reports' page machinery: blocks (headings, paragraphs, notes, label /
// value rows, tables, anything painted) laid out top to bottom and broken
// between pages, a heading kept with what it heads; painted on a PDF with a
// running head and foot per page, and the file saved whole. The case report
// and the validation report are both made of it.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QPaintDevice;
class QPdfWriter;

namespace vetra
{

// Device units per point: the PDFs are written at ten units a point.
inline constexpr int ReportResolution = 720;
inline constexpr qreal ReportPt = ReportResolution / 72.0;

class ReportLayout
{
public:
    struct Block {
        std::function<qreal(qreal width)> height;
        std::function<void(QPainter& p, const QRectF& r)> paint;
        qreal spaceBefore = 0;
        bool keepWithNext = false; // a heading stays with what it heads
    };

    QPaintDevice* device;
    QFont body, bodyBold, small, smallBold, heading, title, nameFont, mono;
    std::vector<Block> blocks;

    explicit ReportLayout(QPaintDevice* d);

    QFontMetricsF metrics(const QFont& f) const { return QFontMetricsF(f, device); }

    // Lays text out in width, breaking between words and inside a word too long
    // for a line; draws it at topLeft when p is given. Returns its height.
    qreal wrapped(const QFont& f, qreal width, const QString& text, QPainter* p = nullptr,
                  QPointF topLeft = {}) const;

    void add(Block b) { blocks.push_back(std::move(b)); }

    void headingBlock(const QString& text, qreal spaceBefore = 16 * ReportPt);
    void paragraph(const QString& text, const QFont& font, qreal spaceBefore = 4 * ReportPt,
                   QColor colour = Qt::black);
    // A framed note: a coloured bar at the left, a tinted background.
    void notice(const QString& text, const QFont& font, QColor bar, QColor tint,
                qreal spaceBefore = 8 * ReportPt);

    // Label / value rows; values wrap (anywhere, for paths and digests).
    struct Pair {
        QString label;
        QString value;
        bool monospace = false;
    };
    void pairs(std::vector<Pair> rows, qreal labelWidth, qreal spaceBefore = 4 * ReportPt);

    // A table: header row, then rows; column widths as shares of the width.
    struct Column {
        QString title;
        qreal share;
        Qt::Alignment align;
    };
    struct Cell {
        QString text;
        QColor swatch = {}; // a colour square before the text when valid
        int span = 1;       // columns this cell covers
        bool bold = false;
    };
    void table(std::vector<Column> columns, std::vector<std::vector<Cell>> rows,
               qreal spaceBefore = 4 * ReportPt);

    // The running head of every page after the first (which has the title:
    // headLeft and headRight, the latter shortened in the middle when long)
    // and the foot of every page (foot and "page N of M").
    struct Running {
        QString headLeft;
        QString headRight;
        QString foot;
    };
    // Lays the blocks out on the text area body of page (a block that does
    // not fit starts a new page, with the heading before it) and paints them
    // with the running head and foot in the margin. A block taller than a
    // page is cut at the text area. Throws EInOutError naming path when the
    // writer cannot be painted on. Returns the number of pages.
    int paint(QPdfWriter& writer, const QRectF& page, const QRectF& body, qreal margin,
              const Running& running, const QString& path) const;
};

// Makes a PDF with draw on a writer set up at ReportResolution on pages of
// pageSize without margins, titled title and made by creator, and saves it
// at path whole (only once complete). A path the save helper refuses is
// refused (EInOutError "Cannot write ...") before anything is drawn. Returns
// draw's result (the number of pages).
int SaveReportPdf(const QString& path, QPageSize::PageSizeId pageSize, const QString& title,
                  const QString& creator, const std::function<int(QPdfWriter& writer)>& draw);

} // namespace vetra
