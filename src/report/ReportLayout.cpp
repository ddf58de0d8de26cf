/*
 * Lays out a report as a list of blocks, each with a function for its height at a given width and
 * one that paints it in a rectangle, and turns the list into PDF pages. The methods that add
 * content only append blocks; nothing is drawn until paint runs. It first gives each block a page
 * and a position, then draws page by page with running head and foot. Blocks keep a pointer to the
 * layout, so it must neither move nor end before paint returns. SaveReportPdf supplies the writer
 * and saves the finished bytes.
 */
#include "ReportLayout.h"

#include "EngineErrors.h"
#include "SaveFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>

namespace vetra
{

// Text is measured for this device, so it must be the one that is painted on; otherwise line
// breaks and heights would not fit the page.
ReportLayout::ReportLayout(QPaintDevice* d) : device(d)
{
    body = QFont(QStringLiteral("Liberation Sans"));
    body.setPointSizeF(9.5);
    bodyBold = body;
    bodyBold.setBold(true);
    small = body;
    small.setPointSizeF(8);
    smallBold = small;
    smallBold.setBold(true);
    heading = body;
    heading.setPointSizeF(11.5);
    heading.setBold(true);
    title = body;
    title.setPointSizeF(19);
    title.setBold(true);
    nameFont = body;
    nameFont.setPointSizeF(14);
    nameFont.setBold(true);
    mono = QFont(QStringLiteral("Liberation Mono"));
    mono.setPointSizeF(8.5);
}

// Only measures when p is null, and draws as well when it is not. Both ways go through the same
// line breaking, so a block gets the height its text needs, provided both calls use the same
// width.
qreal ReportLayout::wrapped(const QFont& f, qreal width, const QString& text, QPainter* p,
                            QPointF topLeft) const
{
    QTextLayout layout(text, f, device);
    QTextOption option;
    // Breaks inside a word that is too long for the line, as a file path or a hash may be.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal h = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, h));
        h += line.height();
    }
    layout.endLayout();
    // The text takes the painter's current pen, so callers set the colour first.
    if (p)
        layout.draw(p, topLeft);
    return h;
}

void ReportLayout::headingBlock(const QString& text, qreal spaceBefore)
{
    add({[this](qreal) { return metrics(heading).height() + 5 * ReportPt; },
         [this, text](QPainter& p, const QRectF& r) {
             p.setFont(heading);
             p.setPen(QColor(0x20, 0x30, 0x50));
             p.drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
             const qreal y = r.top() + metrics(heading).height() + 1.5 * ReportPt;
             p.setPen(QPen(QColor(0x20, 0x30, 0x50), 0.8 * ReportPt));
             p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
         },
         spaceBefore, true});
}

void ReportLayout::paragraph(const QString& text, const QFont& font, qreal spaceBefore,
                             QColor colour)
{
    // Text and font are captured by value, since the block runs after the caller's own may be
    // gone.
    add({[this, text, font](qreal w) { return wrapped(font, w, text); },
         [this, text, font, colour](QPainter& p, const QRectF& r) {
             p.setPen(colour);
             wrapped(font, r.width(), text, &p, r.topLeft());
         },
         spaceBefore});
}

void ReportLayout::notice(const QString& text, const QFont& font, QColor bar, QColor tint,
                          qreal spaceBefore)
{
    const qreal pad = 6 * ReportPt;
    // The text gives up 6 points of padding on each side and 3 for the bar: in a width of 487
    // points it wraps at 472. Both functions must subtract the same, or the tint would not match
    // the height of the text.
    add({[this, text, font, pad](qreal w) {
             return wrapped(font, w - 2 * pad - 3 * ReportPt, text) + 2 * pad;
         },
         [this, text, font, bar, tint, pad](QPainter& p, const QRectF& r) {
             p.fillRect(r, tint);
             p.fillRect(QRectF(r.left(), r.top(), 3 * ReportPt, r.height()), bar);
             p.setPen(Qt::black);
             wrapped(font, r.width() - 2 * pad - 3 * ReportPt, text, &p,
                     r.topLeft() + QPointF(pad + 3 * ReportPt, pad));
         },
         spaceBefore});
}

void ReportLayout::pairs(std::vector<Pair> rows, qreal labelWidth, qreal spaceBefore)
{
    // Shared by measuring and painting, so that the rows fill exactly the height reported. One
    // line of body text is the least height, which leaves room for the label beside an empty
    // value.
    const auto rowHeight = [this, labelWidth](const Pair& row, qreal w) {
        const QFont& f = row.monospace ? mono : body;
        return std::max(metrics(body).height(), wrapped(f, w - labelWidth, row.value)) +
               2.5 * ReportPt;
    };
    add({[rows, rowHeight](qreal w) {
             qreal h = 0;
             for (const Pair& row : rows)
                 h += rowHeight(row, w);
             return h;
         },
         [this, rows, rowHeight, labelWidth](QPainter& p, const QRectF& r) {
             qreal y = r.top();
             for (const Pair& row : rows) {
                 const qreal h = rowHeight(row, r.width());
                 p.setFont(bodyBold);
                 p.setPen(QColor(0x40, 0x40, 0x40));
                 p.drawText(QRectF(r.left(), y, labelWidth, h), Qt::AlignLeft | Qt::AlignTop,
                            row.label);
                 p.setPen(Qt::black);
                 // Shifts monospaced text by the difference in ascent, so that its baseline meets
                 // that of body text.
                 const qreal shift =
                     row.monospace ? metrics(body).ascent() - metrics(mono).ascent() : 0;
                 wrapped(row.monospace ? mono : body, r.width() - labelWidth, row.value, &p,
                         QPointF(r.left() + labelWidth, y + shift));
                 y += h;
             }
         },
         spaceBefore});
}

void ReportLayout::table(std::vector<Column> columns, std::vector<std::vector<Cell>> rows,
                         qreal spaceBefore)
{
    // Cell text is not wrapped, so one height serves each row, and the block is that height times
    // the number of rows plus one for the titles.
    const qreal rowH = metrics(body).height() + 5 * ReportPt;
    add({[rows, rowH](qreal) { return rowH * qreal(rows.size() + 1); },
         [this, columns, rows, rowH](QPainter& p, const QRectF& r) {
             // x holds the column edges, one more than there are columns. Each width is the
             // column's share of the total: shares of 3.6, 1.2, 1.2 and 1.2 give the first column
             // half.
             std::vector<qreal> x{r.left()};
             qreal total = 0;
             for (const Column& c : columns)
                 total += c.share;
             for (const Column& c : columns)
                 x.push_back(x.back() + r.width() * c.share / total);
             const qreal pad = 4 * ReportPt;
             const auto cellText = [&](const QString& text, qreal left, qreal right, qreal y,
                                       Qt::Alignment align) {
                 p.drawText(QRectF(left + pad, y, right - left - 2 * pad, rowH),
                            align | Qt::AlignVCenter, text);
             };
             qreal y = r.top();
             p.fillRect(QRectF(r.left(), y, r.width(), rowH), QColor(0xe8, 0xec, 0xf2));
             p.setFont(smallBold);
             p.setPen(QColor(0x20, 0x30, 0x50));
             for (std::size_t c = 0; c < columns.size(); ++c) {
                 // A title spans the untitled columns after it.
                 std::size_t end = c + 1;
                 // With the titles Trait, Stages, Score and an empty one, Score has c = 2 and end
                 // = 4, so it is centred between x[2] and x[4].
                 while (end < columns.size() && columns[end].title.isEmpty())
                     ++end;
                 cellText(columns[c].title, x[c], x[end], y,
                          end > c + 1 ? Qt::AlignHCenter : columns[c].align);
                 // Skips the untitled columns just covered; the loop's own step then moves on to
                 // end.
                 c = end - 1;
             }
             y += rowH;
             for (std::size_t i = 0; i < rows.size(); ++i) {
                 if (i % 2 == 1)
                     p.fillRect(QRectF(r.left(), y, r.width(), rowH), QColor(0xf6, 0xf7, 0xf9));
                 std::size_t c = 0;
                 for (const Cell& cell : rows[i]) {
                     // A span that reaches past the last column is cut at the right edge. The
                     // cells of a row must fit the columns, because a further cell would have no
                     // column to start in.
                     const std::size_t end = std::min(columns.size(), c + cell.span);
                     qreal left = x[c];
                     if (cell.swatch.isValid()) {
                         const qreal s = 7 * ReportPt;
                         p.fillRect(QRectF(left + pad, y + (rowH - s) / 2, s, s), cell.swatch);
                         // Moves the text past the square: 7 points for the square and 3 for the
                         // gap.
                         left += s + 3 * ReportPt;
                     }
                     p.setFont(cell.bold ? bodyBold : body);
                     p.setPen(Qt::black);
                     const Qt::Alignment align =
                         cell.span > 1 ? Qt::AlignHCenter : columns[c].align;
                     cellText(cell.text, left, x[end], y, align);
                     c = end;
                 }
                 y += rowH;
             }
             p.setPen(QPen(QColor(0x90, 0x98, 0xa8), 0.6 * ReportPt));
             p.drawLine(QPointF(r.left(), r.top() + rowH), QPointF(r.right(), r.top() + rowH));
             p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
         },
         spaceBefore});
}

// Works in two passes, because the foot of the first page already names the number of pages.
// Heights are asked for again when drawing and must come out the same as in the first pass.
int ReportLayout::paint(QPdfWriter& writer, const QRectF& page, const QRectF& body, qreal margin,
                        const Running& running, const QString& path) const
{
    // -- Pagination: a block that does not fit starts a new page, with the heading before it.
    const qreal width = body.width();
    std::vector<int> pageOf(blocks.size());
    std::vector<qreal> top(blocks.size());
    {
        int pageNo = 0;
        qreal y = body.top();
        std::size_t i = 0;
        while (i < blocks.size()) {
            // The group: this block and those it is kept with.
            std::size_t end = i;
            qreal groupHeight = 0;
            while (true) {
                // The space before the first block of the group is left out here and added in the
                // test below, since it falls away at the top of a page.
                groupHeight += (end == i ? 0 : blocks[end].spaceBefore) + blocks[end].height(width);
                if (!blocks[end].keepWithNext || end + 1 == blocks.size())
                    break;
                ++end;
            }
            // The exact comparison holds because y is set to body.top() itself for a new page. A
            // group already at the top stays there even when it is too tall, since another page
            // would give it no more room.
            const bool atTop = y == body.top();
            // With 60 points left, a heading of 20 followed, after a space of 4, by a block of 40
            // needs at least 64, so both move to the next page.
            if (!atTop && y + blocks[i].spaceBefore + groupHeight > body.bottom()) {
                ++pageNo;
                y = body.top();
            }
            for (std::size_t k = i; k <= end; ++k) {
                if (y != body.top())
                    y += blocks[k].spaceBefore;
                pageOf[k] = pageNo;
                top[k] = y;
                y += blocks[k].height(width);
            }
            i = end + 1;
        }
    }
    // Page numbers never fall from block to block, so the last block is on the last page. A layout
    // without blocks still gives one page.
    const int pages = blocks.empty() ? 1 : pageOf.back() + 1;

    QPainter p;
    if (!p.begin(&writer))
        throw EInOutError(
            QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(path)).toStdString());
    // begin has already opened the first page, so newPage is called only from the second on.
    for (int pg = 0; pg < pages; ++pg) {
        if (pg > 0)
            writer.newPage();
        // Running head (after the first page, which has the title) and foot.
        p.setFont(small);
        const QFontMetricsF fm = metrics(small);
        if (pg > 0) {
            p.setPen(QColor(0x50, 0x50, 0x50));
            const qreal headY = margin - 4 * ReportPt;
            p.drawText(QPointF(body.left(), headY), running.headLeft);
            // A text that is too long is shortened in the middle, which keeps both its start and
            // its end, where the report puts name and id.
            const QString head =
                fm.elidedText(running.headRight, Qt::ElideMiddle, body.width() * 0.6);
            p.drawText(QPointF(body.right() - fm.horizontalAdvance(head), headY), head);
            p.setPen(QPen(QColor(0xa0, 0xa8, 0xb8), 0.5 * ReportPt));
            p.drawLine(QPointF(body.left(), headY + 3 * ReportPt),
                       QPointF(body.right(), headY + 3 * ReportPt));
        }
        p.setPen(QPen(QColor(0xa0, 0xa8, 0xb8), 0.5 * ReportPt));
        const qreal footY = page.bottom() - margin + 12 * ReportPt;
        p.drawLine(QPointF(body.left(), footY - fm.ascent() - 3 * ReportPt),
                   QPointF(body.right(), footY - fm.ascent() - 3 * ReportPt));
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.drawText(QPointF(body.left(), footY), running.foot);
        const QString pageText = QStringLiteral("page %1 of %2").arg(pg + 1).arg(pages);
        p.drawText(QPointF(body.right() - fm.horizontalAdvance(pageText), footY), pageText);

        // A block taller than the page is cut at the page's text area, never
        // drawn over the running head or foot.
        p.save();
        p.setClipRect(body.adjusted(0, -2 * ReportPt, 0, 2 * ReportPt));
        for (std::size_t k = 0; k < blocks.size(); ++k)
            if (pageOf[k] == pg)
                blocks[k].paint(p, QRectF(body.left(), top[k], width, blocks[k].height(width)));
        // Lifts the clip again, because the head and foot of the next page lie outside it.
        p.restore();
    }
    p.end();
    return pages;
}

// draw returns the number of pages, which is passed on. If it throws, SaveFile is not reached and
// no partial PDF is written to path.
int SaveReportPdf(const QString& path, QPageSize::PageSizeId pageSize, const QString& title,
                  const QString& creator, const std::function<int(QPdfWriter& writer)>& draw)
{
    // Refused before anything is drawn; the PDF is then made in memory and saved whole.
    const std::string target = QFile::encodeName(path).toStdString();
    if (const std::string problem = SavePathProblem(target); !problem.empty())
        throw EInOutError("Cannot write " + problem);
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    int pages = 0;
    {
        // The inner scope makes sure the writer is gone before the buffer is closed and its bytes
        // are saved.
        QPdfWriter writer(&file);
        // Has to be set before draw, which measures and places text in units of this resolution.
        writer.setResolution(ReportResolution);
        writer.setPageSize(QPageSize(pageSize));
        // With no margins of its own the writer puts the origin at the corner of the paper; the
        // layout keeps its distance from the edge itself.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(title);
        writer.setCreator(creator);
        pages = draw(writer);
    }
    file.close();
    SaveFile(target, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return pages;
}

} // namespace vetra
