/*
 * Turns one skeleton's stored record and its analysis into a paginated PDF and logs the issued
 * file in the record's history. The constructor copies what it needs from the table and the
 * analysis, notes which stored results no longer agree with a fresh calculation, and draws the
 * curves into a scene the object owns. writePdf queues headings, notices, tables and the plot as
 * ReportLayout blocks inside a callback of SaveReportPdf, and they are painted at its end.
 * setHistory has to come before writePdf to show up in the PDF. recordIssued comes last, because
 * it hashes the finished file from disk.
 */
#include "CaseReport.h"

#include "EngineErrors.h"
#include "GraphCurves.h"
#include "PlotRenderer.h"
#include "RecordCalculation.h"
#include "ReportLayout.h"
#include "ReportText.h"
#include "ResultWriter.h"
#include "SaveFile.h"
#include "Sha256.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "TransitionsAnalyse.h"
#include "VetraVersion.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonObject>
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

// Factor from typographic points to the units the layout draws in; fixed lengths in the report are
// written as points times Pt.
constexpr qreal Pt = ReportPt;

// Stands for a value that is absent or does not apply, and also joins the ends of a range of
// stages.
const QString Dash = QStringLiteral("\u2013");

// The result columns of one row of the results table.
struct ResultRow {
    QString title;
    QColor colour;
    QString prefix; // "RES_ALL_", ...
    bool hasTest;
    QString complex; // engine name; empty for the combined rows
};

// The order here is the order of the printed table. A column name is the prefix plus a suffix, so
// RES_PUB_ and CHI2_P give RES_PUB_CHI2_P. The two combined rows leave complex empty, so that a
// named complex of the engine cannot match them.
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

// Falls back to the engine's own name when no row carries it, so a heading is still printed.
QString complexTitle(const QString& complex)
{
    for (const ResultRow& r : resultRows())
        if (r.complex == complex)
            return r.title;
    return complex;
}

// Two missing values agree, and a missing one never agrees with a number, zero included. Numbers
// are compared exactly, with no tolerance, so both sides must have gone through the same rounding:
// a has to be in the form StoreResults gives, not the raw result.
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
    // Asking for a scheme longer than one letter keeps a Windows path such as C:/cases/a.db from
    // being taken for an address, since its drive letter parses as a scheme. What has no host is
    // treated as a file and made absolute, so the report names it whatever the working directory
    // was.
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
    // Upper-case keys let the rest of the report look columns up by upper-case literals, however
    // the table spells them.
    QHash<QString, QVariant> values;
    for (const QString& name : table.fieldNames())
        values.insert(name.toUpper(), table.value(name));
    return values;
}

QString OfferedFileName(const QString& name, const QString& id, const QString& extension)
{
    // The bytes a file's name may take on the usual file systems.
    constexpr qsizetype MaxNameBytes = 255;
    // Example: the name " A/B " with id 12 and extension pdf gives A_B-12.pdf, and a name of
    // blanks alone or dots alone gives 12.pdf.
    QString base = name.trimmed();
    for (QChar& c : base)
        if (c.isSpace() || QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    // A leading dot would hide the file.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    const QString tail = '-' + id + '.' + extension;
    // The limit counts UTF-8 bytes, not characters. With the tail -12.pdf, 7 bytes, the name may
    // take 248; the id and the extension are never shortened.
    const qsizetype room = MaxNameBytes - tail.toUtf8().size();
    if (base.toUtf8().size() > room) {
        // Cut between whole characters, as they are shown.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, base);
        qsizetype cut = 0;
        // toNextBoundary returns -1 at the end of the text, which ends the loop. cut keeps the
        // last boundary whose prefix still fits and stays 0 when not even the first character
        // does; the name then falls away and the id remains alone.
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
    // Only the US system selects Letter; the British imperial system gets A4 like the metric one.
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
    // Read before the early return, since a report without an analysis still prints the identity
    // of the skeleton.
    FRecord = RecordValues(table);
    // Leaves FPlot null, FStaleColumns empty and FParameterColumn 0, so code that touches the plot
    // must test FHasAnalysis first.
    if (!analysis)
        return;
    const TTransitionsAnalyseDataSet& d = *analysis;
    FParameterColumn = d.ParameterColumn;
    // The unrounded p values are kept under the name of the column that stores them, so writePdf
    // can look both up with one key. A complex without a row in the table is passed over.
    FExactP.insert("RES_ALL_CHI2_P", d.PConsistency);
    for (const TTAComplex& c : d.Complexes)
        for (const ResultRow& r : resultRows())
            if (r.complex == QString::fromStdString(c.ComplexName))
                FExactP.insert(r.prefix + "CHI2_P", c.PConsistency);

    // The analysis is converted to the form in which results are stored before it is compared; raw
    // values would differ from the record by their rounding alone.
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
    // Drawn now, while the analysis exists: the report keeps no pointer to it, and analyseCurrent
    // lets its calculation go once the report is built.
    GraphCurves::drawAnalysis(*FPlot, d);
}

// Defined here because the header only declares PlotScene, and unique_ptr needs the complete type
// to delete it.
CaseReport::~CaseReport() = default;

std::unique_ptr<CaseReport> CaseReport::analyseCurrent(SkeletonTable& table,
                                                       const QString& parameterFile,
                                                       const QString& database)
{
    // Declared outside the try block because the report built below reads its data set.
    TRecordCalculation calculation;
    const TParameterSource parameters = ReadParameterSource(parameterFile.toStdString());
    try {
        // Only the set-up is inside the try: a missing characteristic is reworded with the
        // skeleton's id, and the engine's other errors pass through unchanged.
        calculation =
            SetUpRecord(table.recordScores(), SkeletonColumns::recordTraits(), parameters);
    } catch (const EMissingCharacteristic& e) {
        throw std::runtime_error(
            QStringLiteral("%1 is empty for skeleton %2")
                .arg(QString::fromStdString(e.Field), table.displayText("SKELETON_ID"))
                .toStdString());
    }
    // Has to run between the set-up and the report, which reads the results from DataSet. The
    // constructor's default time is taken just after it and is printed as the time of analysis.
    AnalyseRecord(calculation);
    return std::make_unique<CaseReport>(table, calculation.DataSet.get(), *parameters.Set,
                                        database);
}

QString CaseReport::suggestedFileName(const QString& extension) const
{
    return OfferedFileName(FRecord.value("SKELETON_NAME").toString(),
                           FRecord.value("SKELETON_ID").toString(), extension);
}

void CaseReport::recordIssued(SkeletonTable& table, int id, const QString& pdf,
                              const std::vector<HistoryEntry>& history, bool signOff)
{
    // The bytes are read back from disk, so the recorded hash is that of the file itself. This
    // comes before the batch: a file that cannot be opened leaves the history untouched.
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read \"%1\" back: %2")
                                     .arg(pdf, file.errorString())
                                     .toStdString());
    const QByteArray bytes = file.readAll();
    QJsonObject details{
        {QStringLiteral("sha256"), QString::fromStdString(Sha256Hex(bytes.toStdString()))},
        {QStringLiteral("file"), QFileInfo(pdf).absoluteFilePath()}};
    // Taken from the rows as they were before this report, so it is the earlier sign-off that is
    // named as superseded.
    const RecordHistory::SignOff before = RecordHistory::signOffOf(history);
    // A copy, so that supersedes is added to the report's entry and not to the sign-off's.
    QJsonObject issued = details;
    if (before.signedOff)
        issued.insert(QStringLiteral("supersedes"), before.sha256);
    // The report and its sign-off are one transaction.
    table.beginBatch();
    try {
        // The report's entry goes in first, then the sign-off of the same file. A failure of
        // either, or of the commit, rolls both back and reaches the caller as it was thrown.
        table.addHistory(id, HistoryEvent::ReportIssued, issued);
        if (signOff)
            table.addHistory(id, HistoryEvent::SignedOff, details);
        table.commitBatch();
    } catch (...) {
        table.rollbackBatch();
        throw;
    }
}

void CaseReport::setHistory(std::vector<HistoryEntry> entries, bool listed)
{
    // The entries count even when listed is false: writePdf searches them for an earlier sign-off
    // to supersede. listed only decides whether the table of rows is printed.
    FHistory = std::move(entries);
    FHistoryListed = listed;
}

namespace
{

// A column that is absent or null reads as an empty string, which writePdf replaces with a dash
// for sex, race and hazard model.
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

// Composes the whole report in one callback, which SaveReportPdf runs with a ready writer before
// it saves the bytes. The blocks hold functions that refer to the layout L, so L has to live until
// paint, the last call, returns.
int CaseReport::writePdf(const QString& path, QPageSize::PageSizeId pageSize) const
{
    const QString name = ReportText::shownName(stored(FRecord, "SKELETON_NAME"));
    const QString id = stored(FRecord, "SKELETON_ID");
    // The document's title without the isolating marks, which viewers show as boxes.
    const QString title =
        QStringLiteral("Age-at-death estimate: %1 (%2)").arg(name.mid(1, name.size() - 2), id);
    QString foot = versionText();
    if (FParameters.Demonstration)
        foot += QStringLiteral(" \u00b7 demonstration parameters, not for casework");
    return SaveReportPdf(path, pageSize, title, versionText(), [&](QPdfWriter& writer) {
        // Given the writer so that text is measured for the device it is printed on.
        ReportLayout L(&writer);
        const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size() * Pt);
        const qreal margin = 54 * Pt; // three quarters of an inch
        // On A4, 595 by 842 points, this leaves 487 by 710: 54 off each side, 68 off the top for
        // the running head and 64 off the bottom for the foot.
        const QRectF body = page.adjusted(margin, margin + 14 * Pt, -margin, -(margin + 10 * Pt));

        // -- Heading and identity
        L.paragraph(QStringLiteral("Age-at-death estimate"), L.title, 0, QColor(0x20, 0x30, 0x50));
        L.paragraph(name, L.nameFont, 6 * Pt);
        const QString sex = stored(FRecord, "SEX");
        const QString race = stored(FRecord, "RACE");
        const QString hazard = stored(FRecord, "HAZARDFUNC");
        QString raceText = race.isEmpty() ? Dash : race;
        // The column is still 0 when there is no analysis, and none is named then.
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

        // The values go in through one arg call, which does not search inserted text again, so a
        // percent sign in a person's name stays as it is. left(10) keeps the date of an ISO time.
        if (const RecordHistory::SignOff signOff = RecordHistory::signOffOf(FHistory);
            signOff.signedOff)
            L.notice(QStringLiteral("This report supersedes the report signed off on %1 by %2 "
                                    "(SHA-256 %3).%4")
                         .arg(signOff.time.left(10), signOff.who, signOff.sha256,
                              signOff.changedSince
                                  ? QStringLiteral(" The record was %1 on %2 by %3 after that "
                                                   "sign-off.")
                                        .arg(signOff.changedEvent, signOff.changedTime.left(10),
                                             signOff.changedBy)
                                  : QString()),
                     L.bodyBold, QColor(0xd0, 0x80, 0x00), QColor(0xff, 0xf4, 0xdc));

        if (FParameters.Demonstration)
            L.notice(
                QStringLiteral("Demonstration parameters. The parameter file declares itself a "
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
            // The warning stands before the summary because the summary and the results table
            // print the stored values even when they are stale.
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
            std::vector<std::vector<ReportLayout::Cell>> rows;
            for (const ResultRow& r : resultRows()) {
                // A null or negative stored p means that no test was made. isNull is asked first
                // because a null would read as 0 and pass for a real p.
                const bool testMade = r.hasTest && !isNull(FRecord, r.prefix + "CHI2_P") &&
                                      FRecord.value(r.prefix + "CHI2_P").toDouble() >= 0;
                // Called on the spot; the lambda lets p be chosen with early returns.
                const auto p = [&] {
                    if (!r.hasTest || !testMade)
                        return Dash;
                    const double storedP = FRecord.value(r.prefix + "CHI2_P").toDouble();
                    const auto exact = FExactP.find(r.prefix + "CHI2_P");
                    // The record keeps p to two decimals, so 0.0004 and 0.004 are both stored as
                    // 0. The exact value separates them: only the first is vanishing. When columns
                    // are stale, the exact p belongs to other results than those printed and is
                    // left out of account.
                    const bool vanishing = FStaleColumns.isEmpty() && exact != FExactP.end() &&
                                           *exact >= 0 && *exact < 0.001;
                    return ReportText::pValue(storedP, vanishing);
                }();
                // Chi-square depends on testMade, while the degrees of freedom are printed for
                // each row that has a test, even when it was not made.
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
            // The numbers are shares of the width, not points: they add up to 10.1, so Estimate
            // takes 3.2 / 10.1, about 32 %.
            L.table({{"Estimate", 3.2, Qt::AlignLeft},
                     {"Age (max. L.)", 1.5, num},
                     {"95 % lower", 1.4, num},
                     {"95 % upper", 1.4, num},
                     {"\u03c7\u00b2", 0.9, num},
                     {"df", 0.7, num},
                     {"p", 1.0, num}},
                    rows);
            L.paragraph(
                QStringLiteral("Ages in years. Limits at the ends of the age grid are shown "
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
            // The block is painted by L.paint, after this scope has ended, so it takes doc by
            // value. The scene is captured as a plain pointer, which holds because this report
            // owns it throughout the call.
            const PlotScene* plot = FPlot.get();
            // The height follows the width: 487 points wide gives about 273 high.
            L.add({[](qreal w) { return w * 0.56; },
                   [plot, doc](QPainter& p, const QRectF& r) {
                       PlotRenderer::RenderDocument(p, r, *plot, doc);
                   },
                   4 * Pt});
        }

        // -- Scores
        if (FHasAnalysis) {
            // True until the first table is queued, so that the section heading is printed once
            // and the later complexes get more space above.
            bool firstComplex = true;
            for (const char* complex : {"PUBIS", "AURICULAR", "SUTURES"}) {
                std::vector<std::vector<ReportLayout::Cell>> rows;
                bool paired = true;
                for (const SkeletonTrait& t : SkeletonColumns::traits()) {
                    if (t.complex != QLatin1String(complex))
                        continue;
                    // One flag serves the whole table and the last trait sets it, so the traits of
                    // a complex must be all paired or all unpaired for the column titles to fit.
                    paired = t.paired;
                    // A paired trait needs four columns, two for each side: the left side uses the
                    // third and fourth, the right side the first and second. An unpaired trait
                    // uses just the first two.
                    const QStringList cols = SkeletonColumns::scoreColumns(t);
                    // A limit of 5 is shown as 1–5.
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
                // Marks the paragraph just added, so this has to stay directly after it; otherwise
                // the title of a complex could be left at the foot of a page with its table on the
                // next.
                L.blocks.back().keepWithNext = true;
                // An unpaired table leaves the fourth title empty, so Score is centred over both
                // columns, matching the score cells, which have a span of 2.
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
        // Printed with or without an analysis. The hash is set in the monospaced font.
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

        // -- History
        if (FHistoryListed) {
            L.headingBlock(QStringLiteral("History of the record"));
            std::vector<std::vector<ReportLayout::Cell>> rows;
            // Nineteen characters of an ISO time reach to the seconds: yyyy-MM-ddTHH:mm:ss has its
            // T turned into a blank, and what follows, such as a zone, is dropped.
            for (const HistoryEntry& e : FHistory)
                rows.push_back({{e.time.left(19).replace(QLatin1Char('T'), QLatin1Char(' '))},
                                {e.who + QStringLiteral(" @ ") + e.host},
                                {e.event},
                                {e.summary()}});
            // An empty history gets one row that says so, rather than a title row with nothing
            // under it.
            if (rows.empty())
                rows.push_back({{Dash}, {Dash}, {QStringLiteral("no history")}, {Dash}});
            L.table({{"Time (UTC)", 1.7, Qt::AlignLeft},
                     {"Who", 1.5, Qt::AlignLeft},
                     {"Event", 1.2, Qt::AlignLeft},
                     {"What", 5.0, Qt::AlignLeft}},
                    rows);
        }

        // -- Signature
        if (FHasAnalysis) {
            L.headingBlock(QStringLiteral("Examiner"), 18 * Pt);
            const QFont& f = L.body;
            const qreal h = L.metrics(f).height();
            // Three text heights are left free for writing, then come the line and its label; the
            // rest of the 4.5 is clearance below.
            L.add({[h](qreal) { return h * 4.5; },
                   [f, h](QPainter& p, const QRectF& r) {
                       p.setFont(f);
                       // Two gaps of 12 points part the three fields. On 487 points each field is
                       // about 154 wide and starts about 166 after the one before.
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

        // The right part carries name and id, so a loose page can still be matched to its
        // skeleton.
        const ReportLayout::Running running{QStringLiteral("Age-at-death estimate"),
                                            QStringLiteral("%1 \u00b7 id %2").arg(name, id), foot};
        // Everything so far was only queued; this places and draws it. path serves for the error
        // message alone.
        return L.paint(writer, page, body, margin, running, path);
    });
}

} // namespace vetra
