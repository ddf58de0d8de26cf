#include "CaseReport.h"

#include "EngineErrors.h"
#include "GraphCurves.h"
#include "PlotRenderer.h"
#include "RecordCalculation.h"
#include "ReportText.h"
#include "ResultWriter.h"
#include "SaveFile.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "TransitionsAnalyse.h"
#include "VetraVersion.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimeZone>
#include <QUrl>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vetra
{

namespace
{

// Device units per point: the PDF is written at ten units a point.
constexpr int Resolution = 720;
constexpr qreal Pt = Resolution / 72.0;

const QString Dash = QStringLiteral("\u2013");

// The result columns of one row of the results table.
struct ResultRow {
    QString title;
    QColor colour;
    QString prefix; // "RES_ALL_", ...
    bool hasTest;
    QString complex; // engine name; empty for the combined rows
};

const std::vector<ResultRow>& resultRows()
{
    static const std::vector<ResultRow> rows = {
        {"All data, corrected", Qt::blue, "RES_ALLCOR_", false, {}},
        {"All data, combined", Qt::black, "RES_ALL_", true, {}},
        {"Pubic symphysis", GraphCurves::Fuchsia, "RES_PUB_", true, "PUBIS"},
        {"Auricular surface", GraphCurves::Teal, "RES_AUR_", true, "AURICULAR"},
        {"Cranial sutures", Qt::red, "RES_CRA_", true, "SUTURES"},
    };
    return rows;
}

QString complexTitle(const QString& complex)
{
    for (const ResultRow& r : resultRows())
        if (r.complex == complex)
            return r.title;
    return complex;
}

bool sameValue(const std::optional<double>& a, const QVariant& b)
{
    if (!a || !b.isValid() || b.isNull())
        return !a == (!b.isValid() || b.isNull());
    return *a == b.toDouble();
}

QString displayDatabase(const QString& database)
{
    // A server address may carry a password: never print it.
    const QUrl url(database);
    if (url.isValid() && url.scheme().size() > 1 && !url.host().isEmpty())
        return url.toDisplayString(QUrl::RemovePassword);
    return QDir::toNativeSeparators(QFileInfo(database).absoluteFilePath());
}

QString versionText()
{
    return QStringLiteral("Vetra ") + QLatin1String(VetraVersion);
}

} // namespace

// ---- Facts and defaults ---------------------------------------------------

QHash<QString, QVariant> RecordValues(const SkeletonTable& table)
{
    QHash<QString, QVariant> values;
    for (const QString& name : table.fieldNames())
        values.insert(name.toUpper(), table.value(name));
    return values;
}

QString OfferedFileName(const QString& name, const QString& id, const QString& extension)
{
    // The bytes a file's name may take on the usual file systems.
    constexpr qsizetype MaxNameBytes = 255;
    QString base = name.trimmed();
    for (QChar& c : base)
        if (c.isSpace() || QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    // A leading dot would hide the file.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    const QString tail = '-' + id + '.' + extension;
    const qsizetype room = MaxNameBytes - tail.toUtf8().size();
    if (base.toUtf8().size() > room) {
        // Cut between whole characters, as they are shown.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, base);
        qsizetype cut = 0;
        for (qsizetype next = characters.toNextBoundary();
             next > 0 && QStringView(base).left(next).toUtf8().size() <= room;
             next = characters.toNextBoundary())
            cut = next;
        base.truncate(cut);
    }
    return (base.isEmpty() ? id : base + '-' + id) + '.' + extension;
}

QPageSize::PageSizeId DefaultReportPageSize()
{
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                      : QPageSize::A4;
}

// ---- Building -------------------------------------------------------------

CaseReport::CaseReport(const SkeletonTable& table, const TTransitionsAnalyseDataSet* analysis,
                       const ParameterSet& parameters, const QString& database,
                       const QDateTime& analysedAt)
    : FHasAnalysis(analysis != nullptr), FParameters(parameters),
      FDatabase(displayDatabase(database)), FAnalysedAt(analysedAt)
{
    FRecord = RecordValues(table);
    if (!analysis)
        return;
    const TTransitionsAnalyseDataSet& d = *analysis;
    FParameterColumn = d.ParameterColumn;
    FExactP.insert("RES_ALL_CHI2_P", d.PConsistency);
    for (const TTAComplex& c : d.Complexes)
        for (const ResultRow& r : resultRows())
            if (r.complex == QString::fromStdString(c.ComplexName))
                FExactP.insert(r.prefix + "CHI2_P", c.PConsistency);

    const StoredResults fresh = StoreResults(analysis);
    for (const QString& column : SkeletonColumns::resultColumns())
        if (!sameValue(fresh.Value(column.toStdString()), FRecord.value(column)))
            FStaleColumns << column;

    // The Graph page's curves on a plot of the report's own scale.
    FPlot = std::make_unique<PlotScene>();
    FPlot->GridColor = QColor(0xe5, 0xe5, 0xe5);
    FPlot->X = {10, 100, false, 10, 10, 0, 0};
    FPlot->Y = {0, 1, false, 10, 5, 1, 0};
    FPlot->Options = mgBorder | mgWeb;
    GraphCurves::drawAnalysis(*FPlot, d);
}

CaseReport::~CaseReport() = default;

std::unique_ptr<CaseReport> CaseReport::analyseCurrent(SkeletonTable& table,
                                                       const QString& parameterFile,
                                                       const QString& database)
{
    TRecordCalculation calculation;
    const TParameterSource parameters = ReadParameterSource(parameterFile.toStdString());
    try {
        calculation =
            SetUpRecord(table.recordScores(), SkeletonColumns::recordTraits(), parameters);
    } catch (const EMissingCharacteristic& e) {
        throw std::runtime_error(
            QStringLiteral("%1 is empty for skeleton %2")
                .arg(QString::fromStdString(e.Field), table.displayText("SKELETON_ID"))
                .toStdString());
    }
    AnalyseRecord(calculation);
    return std::make_unique<CaseReport>(table, calculation.DataSet.get(), *parameters.Set,
                                        database);
}

QString CaseReport::suggestedFileName(const QString& extension) const
{
    return OfferedFileName(FRecord.value("SKELETON_NAME").toString(),
                           FRecord.value("SKELETON_ID").toString(), extension);
}

// ---- Layout -----------------------------------------------------------------

// Blocks laid out top to bottom and broken between pages; each measures its
// height for a width and paints itself into a rectangle.
struct CaseReport::Layout {
    struct Block {
        std::function<qreal(qreal width)> height;
        std::function<void(QPainter& p, const QRectF& r)> paint;
        qreal spaceBefore = 0;
        bool keepWithNext = false; // a heading stays with what it heads
    };

    QPaintDevice* device;
    QFont body, bodyBold, small, smallBold, heading, title, nameFont, mono;
    std::vector<Block> blocks;

    explicit Layout(QPaintDevice* d) : device(d)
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

    QFontMetricsF metrics(const QFont& f) const { return QFontMetricsF(f, device); }

    // Lays text out in width, breaking between words and inside a word too long
    // for a line; draws it at topLeft when p is given. Returns its height.
    qreal wrapped(const QFont& f, qreal width, const QString& text, QPainter* p = nullptr,
                  QPointF topLeft = {}) const
    {
        QTextLayout layout(text, f, device);
        QTextOption option;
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
        if (p)
            layout.draw(p, topLeft);
        return h;
    }

    void add(Block b) { blocks.push_back(std::move(b)); }

    void headingBlock(const QString& text, qreal spaceBefore = 16 * Pt)
    {
        add({[this](qreal) { return metrics(heading).height() + 5 * Pt; },
             [this, text](QPainter& p, const QRectF& r) {
                 p.setFont(heading);
                 p.setPen(QColor(0x20, 0x30, 0x50));
                 p.drawText(r, Qt::AlignLeft | Qt::AlignTop, text);
                 const qreal y = r.top() + metrics(heading).height() + 1.5 * Pt;
                 p.setPen(QPen(QColor(0x20, 0x30, 0x50), 0.8 * Pt));
                 p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
             },
             spaceBefore, true});
    }

    void paragraph(const QString& text, const QFont& font, qreal spaceBefore = 4 * Pt,
                   QColor colour = Qt::black)
    {
        add({[this, text, font](qreal w) { return wrapped(font, w, text); },
             [this, text, font, colour](QPainter& p, const QRectF& r) {
                 p.setPen(colour);
                 wrapped(font, r.width(), text, &p, r.topLeft());
             },
             spaceBefore});
    }

    // A framed note: a coloured bar at the left, a tinted background.
    void notice(const QString& text, const QFont& font, QColor bar, QColor tint,
                qreal spaceBefore = 8 * Pt)
    {
        const qreal pad = 6 * Pt;
        add({[this, text, font, pad](qreal w) {
                 return wrapped(font, w - 2 * pad - 3 * Pt, text) + 2 * pad;
             },
             [this, text, font, bar, tint, pad](QPainter& p, const QRectF& r) {
                 p.fillRect(r, tint);
                 p.fillRect(QRectF(r.left(), r.top(), 3 * Pt, r.height()), bar);
                 p.setPen(Qt::black);
                 wrapped(font, r.width() - 2 * pad - 3 * Pt, text, &p,
                         r.topLeft() + QPointF(pad + 3 * Pt, pad));
             },
             spaceBefore});
    }

    // Label / value rows; values wrap (anywhere, for paths and digests).
    struct Pair {
        QString label;
        QString value;
        bool monospace = false;
    };
    void pairs(std::vector<Pair> rows, qreal labelWidth, qreal spaceBefore = 4 * Pt)
    {
        const auto rowHeight = [this, labelWidth](const Pair& row, qreal w) {
            const QFont& f = row.monospace ? mono : body;
            return std::max(metrics(body).height(), wrapped(f, w - labelWidth, row.value)) +
                   2.5 * Pt;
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
                     const qreal shift =
                         row.monospace ? metrics(body).ascent() - metrics(mono).ascent() : 0;
                     wrapped(row.monospace ? mono : body, r.width() - labelWidth, row.value, &p,
                             QPointF(r.left() + labelWidth, y + shift));
                     y += h;
                 }
             },
             spaceBefore});
    }

    // A table: header row, then rows; column widths as shares of the width.
    struct Column {
        QString title;
        qreal share;
        Qt::Alignment align;
    };
    struct Cell {
        QString text;
        QColor swatch; // a colour square before the text when valid
        int span = 1;  // columns this cell covers
        bool bold = false;
    };
    void table(std::vector<Column> columns, std::vector<std::vector<Cell>> rows,
               qreal spaceBefore = 4 * Pt)
    {
        const qreal rowH = metrics(body).height() + 5 * Pt;
        add({[rows, rowH](qreal) { return rowH * qreal(rows.size() + 1); },
             [this, columns, rows, rowH](QPainter& p, const QRectF& r) {
                 std::vector<qreal> x{r.left()};
                 qreal total = 0;
                 for (const Column& c : columns)
                     total += c.share;
                 for (const Column& c : columns)
                     x.push_back(x.back() + r.width() * c.share / total);
                 const qreal pad = 4 * Pt;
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
                     while (end < columns.size() && columns[end].title.isEmpty())
                         ++end;
                     cellText(columns[c].title, x[c], x[end], y,
                              end > c + 1 ? Qt::AlignHCenter : columns[c].align);
                     c = end - 1;
                 }
                 y += rowH;
                 for (std::size_t i = 0; i < rows.size(); ++i) {
                     if (i % 2 == 1)
                         p.fillRect(QRectF(r.left(), y, r.width(), rowH), QColor(0xf6, 0xf7, 0xf9));
                     std::size_t c = 0;
                     for (const Cell& cell : rows[i]) {
                         const std::size_t end = std::min(columns.size(), c + cell.span);
                         qreal left = x[c];
                         if (cell.swatch.isValid()) {
                             const qreal s = 7 * Pt;
                             p.fillRect(QRectF(left + pad, y + (rowH - s) / 2, s, s), cell.swatch);
                             left += s + 3 * Pt;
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
                 p.setPen(QPen(QColor(0x90, 0x98, 0xa8), 0.6 * Pt));
                 p.drawLine(QPointF(r.left(), r.top() + rowH), QPointF(r.right(), r.top() + rowH));
                 p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
             },
             spaceBefore});
    }
};

namespace
{

QString stored(const QHash<QString, QVariant>& record, const QString& column)
{
    return record.value(column).toString();
}

bool isNull(const QHash<QString, QVariant>& record, const QString& column)
{
    const QVariant v = record.value(column);
    return !v.isValid() || v.isNull();
}

} // namespace

int CaseReport::writePdf(const QString& path, QPageSize::PageSizeId pageSize) const
{
    // Refused before anything is drawn; the PDF is then made in memory and saved whole.
    const std::string target = QFile::encodeName(path).toStdString();
    if (const std::string problem = SavePathProblem(target); !problem.empty())
        throw EInOutError("Cannot write " + problem);
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);

    QPdfWriter writer(&file);
    writer.setResolution(Resolution);
    writer.setPageSize(QPageSize(pageSize));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const QString name = ReportText::shownName(stored(FRecord, "SKELETON_NAME"));
    const QString id = stored(FRecord, "SKELETON_ID");
    // The document's title without the isolating marks, which viewers show as boxes.
    writer.setTitle(
        QStringLiteral("Age-at-death estimate: %1 (%2)").arg(name.mid(1, name.size() - 2), id));
    writer.setCreator(versionText());

    Layout L(&writer);
    const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size() * Pt);
    const qreal margin = 54 * Pt; // three quarters of an inch
    const QRectF body = page.adjusted(margin, margin + 14 * Pt, -margin, -(margin + 10 * Pt));

    // -- Heading and identity
    L.paragraph(QStringLiteral("Age-at-death estimate"), L.title, 0, QColor(0x20, 0x30, 0x50));
    L.paragraph(name, L.nameFont, 6 * Pt);
    const QString sex = stored(FRecord, "SEX");
    const QString race = stored(FRecord, "RACE");
    const QString hazard = stored(FRecord, "HAZARDFUNC");
    QString raceText = race.isEmpty() ? Dash : race;
    if (FParameterColumn > 0)
        raceText += QStringLiteral(" (parameter column %1: %2)")
                        .arg(FParameterColumn)
                        .arg(ReportText::parameterColumnName(FParameterColumn));
    L.pairs({{"Skeleton id", id},
             {"Sex", sex.isEmpty() ? Dash : sex},
             {"Race", raceText},
             {"Hazard model", hazard.isEmpty() ? Dash : hazard},
             {"Analysed", ReportText::dateTime(FAnalysedAt)},
             {"Program", versionText() + QStringLiteral(", transition analysis")}},
            110 * Pt, 10 * Pt);

    if (FParameters.Demonstration)
        L.notice(QStringLiteral("Demonstration parameters. The parameter file declares itself a "
                                "demonstration: these numbers illustrate the method only and "
                                "must not be used in casework."),
                 L.bodyBold, QColor(0xc0, 0x30, 0x20), QColor(0xfd, 0xec, 0xe8));

    if (!FHasAnalysis) {
        L.notice(QStringLiteral("No data to analyze."), L.nameFont, QColor(0x20, 0x30, 0x50),
                 QColor(0xee, 0xf1, 0xf6), 18 * Pt);
        L.paragraph(QStringLiteral("No trait of this skeleton is scored, so no age can be "
                                   "estimated and no curves are drawn."),
                    L.body, 6 * Pt);
    } else {
        if (!FStaleColumns.isEmpty())
            L.notice(QStringLiteral("The results stored in this record differ from a new "
                                    "calculation with this parameter file (the scores, the "
                                    "characteristics or the file changed since). Calculate the "
                                    "record again before relying on this report."),
                     L.bodyBold, QColor(0xd0, 0x80, 0x00), QColor(0xff, 0xf4, 0xdc));
        L.notice(ReportText::summary(FRecord), L.bodyBold, QColor(0x20, 0x40, 0xa0),
                 QColor(0xee, 0xf1, 0xf8), 10 * Pt);

        // -- Results
        L.headingBlock(QStringLiteral("Results"));
        std::vector<std::vector<Layout::Cell>> rows;
        for (const ResultRow& r : resultRows()) {
            const bool testMade = r.hasTest && !isNull(FRecord, r.prefix + "CHI2_P") &&
                                  FRecord.value(r.prefix + "CHI2_P").toDouble() >= 0;
            const auto p = [&] {
                if (!r.hasTest || !testMade)
                    return Dash;
                const double storedP = FRecord.value(r.prefix + "CHI2_P").toDouble();
                const auto exact = FExactP.find(r.prefix + "CHI2_P");
                const bool vanishing = FStaleColumns.isEmpty() && exact != FExactP.end() &&
                                       *exact >= 0 && *exact < 0.001;
                return ReportText::pValue(storedP, vanishing);
            }();
            rows.push_back({
                {r.title, r.colour, 1, r.prefix == "RES_ALLCOR_"},
                {ReportText::number(FRecord.value(r.prefix + "MAX_LIKELIHOOD"))},
                {ReportText::limit(FRecord.value(r.prefix + "LOW95P_CONF"), false)},
                {ReportText::limit(FRecord.value(r.prefix + "UPPER95P_CONF"), true)},
                {testMade ? ReportText::number(FRecord.value(r.prefix + "CHI2")) : Dash},
                {r.hasTest ? ReportText::integer(FRecord.value(r.prefix + "DEGFREE")) : Dash},
                {p},
            });
        }
        const Qt::Alignment num = Qt::AlignRight;
        L.table({{"Estimate", 3.2, Qt::AlignLeft},
                 {"Age (max. L.)", 1.5, num},
                 {"95 % lower", 1.4, num},
                 {"95 % upper", 1.4, num},
                 {"\u03c7\u00b2", 0.9, num},
                 {"df", 0.7, num},
                 {"p", 1.0, num}},
                rows);
        L.paragraph(QStringLiteral("Ages in years. Limits at the ends of the age grid are shown "
                                   "as \u201c\u2264 15\u201d or \u201c\u2265 110\u201d; "
                                   "\u201c\u2013\u201d: no consistency test. Values as stored in "
                                   "the record."),
                    L.small, 3 * Pt, QColor(0x50, 0x50, 0x50));

        // -- Plot
        L.headingBlock(QStringLiteral("Likelihood curves"));
        TPlotDocument doc;
        doc.AxisTitleX = QStringLiteral("Age (years)");
        doc.AxisTitleY = QStringLiteral("Likelihood");
        doc.Font = L.small;
        doc.LineScale = 0.55 * Pt;
        doc.Legend = ReportText::legend(FRecord, FPlot->Strokes);
        const PlotScene* plot = FPlot.get();
        L.add({[](qreal w) { return w * 0.56; },
               [plot, doc](QPainter& p, const QRectF& r) {
                   PlotRenderer::RenderDocument(p, r, *plot, doc);
               },
               4 * Pt});
    }

    // -- Scores
    if (FHasAnalysis) {
        bool firstComplex = true;
        for (const char* complex : {"PUBIS", "AURICULAR", "SUTURES"}) {
            std::vector<std::vector<Layout::Cell>> rows;
            bool paired = true;
            for (const SkeletonTrait& t : SkeletonColumns::traits()) {
                if (t.complex != QLatin1String(complex))
                    continue;
                paired = t.paired;
                const QStringList cols = SkeletonColumns::scoreColumns(t);
                const QString stages = QStringLiteral("1%1%2").arg(Dash).arg(t.limit);
                // Left before right, as the form has them.
                if (t.paired)
                    rows.push_back({{t.label},
                                    {stages},
                                    {ReportText::score(FRecord, cols[2], cols[3])},
                                    {ReportText::score(FRecord, cols[0], cols[1])}});
                else
                    rows.push_back({{t.label},
                                    {stages},
                                    {ReportText::score(FRecord, cols[0], cols[1]), {}, 2}});
            }
            if (firstComplex)
                L.headingBlock(QStringLiteral("Scores as recorded"));
            L.paragraph(complexTitle(complex), L.bodyBold, firstComplex ? 2 * Pt : 8 * Pt,
                        QColor(0x20, 0x30, 0x50));
            L.blocks.back().keepWithNext = true;
            L.table({{"Trait", 3.6, Qt::AlignLeft},
                     {"Stages", 1.2, Qt::AlignHCenter},
                     {paired ? "Left" : "Score", 1.2, Qt::AlignHCenter},
                     {paired ? "Right" : "", 1.2, Qt::AlignHCenter}},
                    rows, 2 * Pt);
            firstComplex = false;
        }
        L.paragraph(QStringLiteral("A range of stages is shown as \u201c3\u20134\u201d, an "
                                   "unscored side as \u201c\u2013\u201d."),
                    L.small, 3 * Pt, QColor(0x50, 0x50, 0x50));
    }

    // -- Provenance
    L.headingBlock(QStringLiteral("Provenance"));
    L.pairs({{"Parameter file",
              QDir::toNativeSeparators(
                  QFileInfo(QString::fromStdString(FParameters.Path)).absoluteFilePath())},
             {"Version line", QString::fromStdString(FParameters.VersionLine)},
             {"First comment", FParameters.FirstComment.empty()
                                   ? Dash
                                   : QString::fromStdString(FParameters.FirstComment)},
             {"SHA-256", QString::fromStdString(FParameters.Sha256), true},
             {"Database", FDatabase}},
            110 * Pt);

    // -- Signature
    if (FHasAnalysis) {
        L.headingBlock(QStringLiteral("Examiner"), 18 * Pt);
        const QFont& f = L.body;
        const qreal h = L.metrics(f).height();
        L.add({[h](qreal) { return h * 4.5; },
               [f, h](QPainter& p, const QRectF& r) {
                   p.setFont(f);
                   const qreal w = (r.width() - 24 * Pt) / 3;
                   const char* const labels[] = {"Examiner (name)", "Date", "Signature"};
                   for (int i = 0; i < 3; ++i) {
                       const qreal x = r.left() + i * (w + 12 * Pt);
                       const qreal y = r.top() + h * 3;
                       p.setPen(QPen(Qt::black, 0.6 * Pt));
                       p.drawLine(QPointF(x, y), QPointF(x + w, y));
                       p.setPen(QColor(0x50, 0x50, 0x50));
                       p.drawText(QRectF(x, y + 2 * Pt, w, h), Qt::AlignLeft | Qt::AlignTop,
                                  labels[i]);
                   }
               },
               6 * Pt});
    }

    // -- Pagination: a block that does not fit starts a new page, with the heading before it.
    const qreal width = body.width();
    std::vector<int> pageOf(L.blocks.size());
    std::vector<qreal> top(L.blocks.size());
    {
        int pageNo = 0;
        qreal y = body.top();
        std::size_t i = 0;
        while (i < L.blocks.size()) {
            // The group: this block and those it is kept with.
            std::size_t end = i;
            qreal groupHeight = 0;
            while (true) {
                groupHeight +=
                    (end == i ? 0 : L.blocks[end].spaceBefore) + L.blocks[end].height(width);
                if (!L.blocks[end].keepWithNext || end + 1 == L.blocks.size())
                    break;
                ++end;
            }
            const bool atTop = y == body.top();
            if (!atTop && y + L.blocks[i].spaceBefore + groupHeight > body.bottom()) {
                ++pageNo;
                y = body.top();
            }
            for (std::size_t k = i; k <= end; ++k) {
                if (y != body.top())
                    y += L.blocks[k].spaceBefore;
                pageOf[k] = pageNo;
                top[k] = y;
                y += L.blocks[k].height(width);
            }
            i = end + 1;
        }
    }
    const int pages = L.blocks.empty() ? 1 : pageOf.back() + 1;

    QPainter p;
    if (!p.begin(&writer))
        throw EInOutError(
            QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(path)).toStdString());
    const QString headerRight = QStringLiteral("%1 \u00b7 id %2").arg(name, id);
    for (int pg = 0; pg < pages; ++pg) {
        if (pg > 0)
            writer.newPage();
        // Running head (after the first page, which has the title) and foot.
        p.setFont(L.small);
        const QFontMetricsF fm = L.metrics(L.small);
        if (pg > 0) {
            p.setPen(QColor(0x50, 0x50, 0x50));
            const qreal headY = margin - 4 * Pt;
            p.drawText(QPointF(body.left(), headY), QStringLiteral("Age-at-death estimate"));
            const QString head = fm.elidedText(headerRight, Qt::ElideMiddle, body.width() * 0.6);
            p.drawText(QPointF(body.right() - fm.horizontalAdvance(head), headY), head);
            p.setPen(QPen(QColor(0xa0, 0xa8, 0xb8), 0.5 * Pt));
            p.drawLine(QPointF(body.left(), headY + 3 * Pt), QPointF(body.right(), headY + 3 * Pt));
        }
        p.setPen(QPen(QColor(0xa0, 0xa8, 0xb8), 0.5 * Pt));
        const qreal footY = page.bottom() - margin + 12 * Pt;
        p.drawLine(QPointF(body.left(), footY - fm.ascent() - 3 * Pt),
                   QPointF(body.right(), footY - fm.ascent() - 3 * Pt));
        p.setPen(QColor(0x50, 0x50, 0x50));
        QString foot = versionText();
        if (FParameters.Demonstration)
            foot += QStringLiteral(" \u00b7 demonstration parameters, not for casework");
        p.drawText(QPointF(body.left(), footY), foot);
        const QString pageText = QStringLiteral("page %1 of %2").arg(pg + 1).arg(pages);
        p.drawText(QPointF(body.right() - fm.horizontalAdvance(pageText), footY), pageText);

        // A block taller than the page is cut at the page's text area, never
        // drawn over the running head or foot.
        p.save();
        p.setClipRect(body.adjusted(0, -2 * Pt, 0, 2 * Pt));
        for (std::size_t k = 0; k < L.blocks.size(); ++k)
            if (pageOf[k] == pg)
                L.blocks[k].paint(p, QRectF(body.left(), top[k], width, L.blocks[k].height(width)));
        p.restore();
    }
    p.end();
    file.close();
    SaveFile(target, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return pages;
}

} // namespace vetra
