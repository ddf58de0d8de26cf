/*
 * Lays out two PDF reports: one on a cross-validation, one comparing two parameter files on the
 * same sample. Each writer hands SaveReportPdf a function that fills a ReportLayout from top to
 * bottom with headings, tables, legends and plots, and ends with paint, so the order of the calls
 * is the order in the document. The figure tables of both reports draw their shared columns from
 * figureCells and figureColumns, which keeps them alike. Nearly all numbers arrive computed in the
 * result structures and are formatted here; the Resvar table adds the fold counts and the widening
 * itself.
 */
#include "ValidationReport.h"

#include "CalibrationPlots.h"
#include "PlotRenderer.h"
#include "ReportLayout.h"
#include "ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <map>

namespace vetra
{

namespace
{

// Lengths below are given in points and multiplied by Pt to reach the layout's unit; a bare number
// would be read in that unit instead.
constexpr qreal Pt = ReportPt;
// Ink colours the title, Grey the legends under the tables.
const QColor Ink(0x20, 0x30, 0x50);
const QColor Grey(0x50, 0x50, 0x50);

// Fixed notation, rounded to the given decimals, with a point as decimal sign whatever the
// system's locale: 4.257 gives "4.26".
QString number(double v, int decimals = 2)
{
    return QString::number(v, 'f', decimals);
}

// A share as a percentage with its sign: "94.7 %".
QString percent(double share)
{
    return QString::number(100 * share, 'f', 1) + QStringLiteral(" %");
}

// fromStdString reads the bytes as UTF-8, so the strings of the result structures must be in that
// encoding to print correctly.
QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// The group of kind "all" gets a fixed name and its own Label is ignored; other groups print their
// Label as it is.
QString groupLabel(const FigureGroup& g)
{
    if (g.Kind == "all")
        return QStringLiteral("All");
    return text(g.Label);
}

// The row that opens a kind of group ("By sex") across a table's columns.
std::vector<ReportLayout::Cell> kindHeading(const std::string& kind, int columns)
{
    // A kind other than "sex" and "population" falls through to the age class title, so a new kind
    // of group needs its own case here, and another in the counts table of WriteValidationReport.
    const QString title = kind == "sex"          ? QStringLiteral("By sex")
                          : kind == "population" ? QStringLiteral("By population")
                                                 : QStringLiteral("By age class");
    // The one cell spans the given number of columns, so the caller has to pass the full width of
    // its table.
    return {{title, {}, columns, true}};
}

// The cells of one estimate's figures, from n to the mean width, and their columns.
std::vector<ReportLayout::Cell> figureCells(const EstimateFigures& f)
{
    // The cells must stay in the order of figureColumns: the two are matched by position alone.
    // Shares are multiplied by 100 here and carry no percent sign, so a CoverageLow of 0.921 and a
    // CoverageHigh of 0.965 print as "92.1–96.5" under "Wilson". Errors keep two decimals and the
    // mean width one.
    const AccuracySummary& s = f.Summary;
    return {{QString::number(s.N)},
            {number(100 * f.RefusedShare, 1)},
            {number(s.Bias)},
            {number(s.Inaccuracy)},
            {number(s.Rmse)},
            {number(100 * s.Coverage, 1)},
            {QStringLiteral("%1\u2013%2")
                 .arg(number(100 * f.CoverageLow, 1), number(100 * f.CoverageHigh, 1))},
            {number(100 * s.ExcludedAbove, 1)},
            {number(100 * s.ExcludedBelow, 1)},
            {number(s.MeanWidth, 1)}};
}

std::vector<ReportLayout::Column> figureColumns()
{
    // Ten columns, one for each cell of figureCells. Both tables of figures put their own columns
    // in front of these, so adding one here also changes the spans of 13 and 12 that they pass to
    // kindHeading.
    const Qt::Alignment num = Qt::AlignRight;
    return {{"n", 0.9, num},     {"refused", 1.2, num}, {"bias", 0.9, num},   {"inacc.", 1.0, num},
            {"RMSE", 1.0, num},  {"in 95 %", 1.2, num}, {"Wilson", 1.8, num}, {"above", 1.0, num},
            {"below", 1.0, num}, {"width", 1.0, num}};
}

// One table of figures for the combined or the corrected estimate.
void figureTable(ReportLayout& L, const CrossValidationResult& result, bool corrected)
{
    std::vector<std::vector<ReportLayout::Cell>> rows;
    // The kind of the previous group. A heading row is added when the kind changes, so groups of
    // one kind must stand next to each other or their heading appears twice. With the order all,
    // sex, sex, population, headings come before the second and the fourth group.
    std::string kind;
    for (const FigureGroup& g : result.Figures) {
        // The group of the whole sample gets no heading, but its kind is still remembered below.
        if (g.Kind != kind && g.Kind != "all")
            rows.push_back(kindHeading(g.Kind, 13));
        kind = g.Kind;
        // The in-sample figures follow the same choice as the cross-validated ones, so a row does
        // not mix combined and corrected estimates.
        const EstimateFigures& in = corrected ? g.InSampleCorrected : g.InSampleCombined;
        std::vector<ReportLayout::Cell> row{{groupLabel(g), {}, 1, g.Kind == "all"}};
        // figureCells returns a temporary that lives until the loop ends, so its cells can be
        // moved out rather than copied.
        for (ReportLayout::Cell& c : figureCells(corrected ? g.Corrected : g.Combined))
            row.push_back(std::move(c));
        // The last two cells fill the starred columns: the in-sample error and the in-sample
        // coverage, the latter again as a percentage without its sign.
        row.push_back({number(in.Summary.Inaccuracy)});
        row.push_back({number(100 * in.Summary.Coverage, 1)});
        rows.push_back(std::move(row));
    }
    // One column for the group, ten from figureColumns and two starred ones make the 13 that the
    // heading rows span.
    std::vector<ReportLayout::Column> columns{{"Group", 1.9, Qt::AlignLeft}};
    for (ReportLayout::Column& c : figureColumns())
        columns.push_back(std::move(c));
    columns.push_back({"inacc.*", 1.1, Qt::AlignRight});
    columns.push_back({"in 95 %*", 1.3, Qt::AlignRight});
    L.table(std::move(columns), std::move(rows));
}

// The figures of two files in one table, each group's row of A above B's.
void comparedTable(ReportLayout& L, const ValidatedFile& a, const ValidatedFile& b, bool corrected)
{
    std::vector<std::vector<ReportLayout::Cell>> rows;
    std::string kind;
    // Groups are paired by their position, so both files must list the same groups in the same
    // order; no label is compared. If one list is shorter, the groups beyond its end are left out.
    for (std::size_t i = 0; i < a.Figures.size() && i < b.Figures.size(); ++i) {
        const FigureGroup& group = a.Figures[i];
        // 12 columns here: the group, the file and the ten of figureColumns.
        if (group.Kind != kind && group.Kind != "all")
            rows.push_back(kindHeading(group.Kind, 12));
        kind = group.Kind;
        // The loop runs over pointers so that the row can tell by address which file it belongs
        // to. A's row comes first and carries the group's name; B's row leaves that cell blank, so
        // the name reads as covering both.
        for (const ValidatedFile* file : {&a, &b}) {
            const FigureGroup& g = file->Figures[i];
            std::vector<ReportLayout::Cell> row{
                {file == &a ? groupLabel(g) : QString(), {}, 1, g.Kind == "all"},
                {text(file->Label)}};
            // The same choice of estimate applies to both files, so the two rows of a group can be
            // compared cell by cell.
            for (ReportLayout::Cell& c : figureCells(corrected ? g.Corrected : g.Combined))
                row.push_back(std::move(c));
            rows.push_back(std::move(row));
        }
    }
    std::vector<ReportLayout::Column> columns{{"Group", 1.9, Qt::AlignLeft},
                                              {"file", 0.8, Qt::AlignLeft}};
    for (ReportLayout::Column& c : figureColumns())
        columns.push_back(std::move(c));
    L.table(std::move(columns), std::move(rows));
}

QString pValue(double p)
{
    // Four decimals would show a smaller value as 0.0000, hence the bound: 0.00004 gives "<
    // 0.0001", while 0.0312 gives "0.0312". The result has no equals sign, which suits a table
    // cell; the sentence of the comparison's notice adds one itself.
    return p < 0.0001 ? QStringLiteral("< 0.0001") : number(p, 4);
}

// Adds a plot as a block of the layout that takes its height from its width. At a width of 400, an
// aspect of 0.85 gives a height of 340 and one of 0.6 gives 240.
void plotBlock(ReportLayout& L, const PlotFigure& figure, qreal aspect)
{
    // The document is copied because its font and line scale are replaced here to suit the report;
    // the caller's figure stays as it was.
    TPlotDocument doc = figure.Document;
    doc.Font = L.small;
    doc.LineScale = 0.55 * Pt;
    const PlotScene scene = figure.Scene;
    // The drawing function holds its own copies of the scene and the document, so it does not
    // depend on the figure passed in, which is a temporary at the call sites. Capturing by
    // reference would leave it dangling once plotBlock's caller moves on.
    L.add({[aspect](qreal w) { return w * aspect; },
           [scene, doc](QPainter& p, const QRectF& r) {
               PlotRenderer::RenderDocument(p, r, scene, doc);
           },
           6 * Pt});
}

} // namespace

// The layout is built inside the function given to SaveReportPdf, since ReportLayout needs the
// writer. The result must hold at least one figure group, the first one standing for the whole
// sample, and the per-complex lists of its in-sample fit must run parallel to the model's
// complexes.
int WriteValidationReport(const QString& path, const CrossValidationResult& result,
                          const ReferenceSample& sample,
                          const CrossValidationProvenance& provenance, const QDateTime& made,
                          QPageSize::PageSizeId pageSize)
{
    const QString program = text(provenance.Program);
    const QString sampleName = QFileInfo(text(provenance.SampleFile)).fileName();
    // As many folds as rows means that each fold holds one individual, for example 120 folds on
    // 120 rows. This only chooses the wording of the procedure below.
    const bool leaveOneOut = static_cast<std::size_t>(result.Folds) == sample.Rows.size();
    return SaveReportPdf(
        path, pageSize, QStringLiteral("Validation of the fit on %1").arg(sampleName), program,
        [&](QPdfWriter& writer) {
            ReportLayout L(&writer);
            // The page is measured from the corner of the full sheet, not of a printable area.
            // fullRectPoints counts in points, so it is multiplied by Pt like the other lengths.
            const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size() * Pt);
            const qreal margin = 54 * Pt;
            // The sides keep the plain margin, while the top has 14 points more and the bottom 10
            // more. On an A4 sheet of 595 by 842 points the body is therefore 487 wide and 842 −
            // 68 − 64 = 710 high.
            const QRectF body =
                page.adjusted(margin, margin + 14 * Pt, -margin, -(margin + 10 * Pt));

            L.paragraph(QStringLiteral("Validation by cross-validation"), L.title, 0, Ink);
            L.paragraph(sampleName, L.nameFont, 6 * Pt);

            // The first group is read as the whole sample without a look at its Kind, both for the
            // notice and for the spread over repeats. front() on an empty list is undefined, so
            // there has to be one.
            const FigureGroup& all = result.Figures.front();
            // Each arg call fills the lowest placeholders still open: the first two take %1 and
            // %2, the call with four texts takes %3 to %6 and the last %7 and %8. A value added or
            // moved therefore has to keep the order of the sentence. The in-sample pair at the end
            // is coverage first, then mean absolute error.
            L.notice(QStringLiteral("Estimated by parameter files fitted without them, the 95 % "
                                    "limits of the combined estimate contain the known age of "
                                    "%1 of %2 individuals (Wilson 95 % interval %3\u2013%4 %); "
                                    "mean absolute error %5 years, bias %6 years. Fitted and "
                                    "estimated on the same individuals (in-sample): %7 and %8 "
                                    "years.")
                         .arg(percent(all.Combined.Summary.Coverage))
                         .arg(all.Combined.Summary.N)
                         .arg(number(100 * all.Combined.CoverageLow, 1),
                              number(100 * all.Combined.CoverageHigh, 1),
                              number(all.Combined.Summary.Inaccuracy),
                              number(all.Combined.Summary.Bias))
                         .arg(percent(all.InSampleCombined.Summary.Coverage),
                              number(all.InSampleCombined.Summary.Inaccuracy)),
                     L.bodyBold, QColor(0x20, 0x40, 0xa0), QColor(0xee, 0xf1, 0xf8), 10 * Pt);

            // -- Sample and procedure
            L.headingBlock(QStringLiteral("Sample"));
            // Rows is the size of the sample, including rows that could not be estimated; n in the
            // tables of figures can be smaller.
            L.pairs({{"File", QDir::toNativeSeparators(text(provenance.SampleFile))},
                     {"SHA-256", text(provenance.SampleSha256), true},
                     {"Rows", QString::number(sample.Rows.size())}},
                    110 * Pt);
            // Here rows and refused are counts, while the tables of figures give refused as a
            // percentage. They are read from the combined estimate. The whole sample is skipped,
            // as its row count stands just above.
            std::vector<std::vector<ReportLayout::Cell>> counts;
            for (const FigureGroup& g : result.Figures) {
                if (g.Kind == "all")
                    continue;
                // As in kindHeading, whatever is neither sex nor population is called an age
                // class.
                const QString kind = g.Kind == "sex"          ? QStringLiteral("sex")
                                     : g.Kind == "population" ? QStringLiteral("population")
                                                              : QStringLiteral("age class");
                counts.push_back({{kind},
                                  {groupLabel(g)},
                                  {QString::number(g.Combined.Rows)},
                                  {QString::number(g.Combined.Refused)}});
            }
            L.table({{"Grouped by", 1.5, Qt::AlignLeft},
                     {"Group", 1.5, Qt::AlignLeft},
                     {"rows", 1, Qt::AlignRight},
                     {"refused", 1, Qt::AlignRight}},
                    counts, 6 * Pt);

            L.headingBlock(QStringLiteral("Procedure"));
            // The folds and the classes are described in fixed words, with only the number of
            // folds taken from the result. If the way the folds are drawn changes, this text has
            // to be changed by hand.
            const QString split =
                leaveOneOut
                    ? QStringLiteral("leave-one-out (%1 folds of one individual)").arg(result.Folds)
                    : QStringLiteral("%1 folds, stratified by sex and 10-year class of known age")
                          .arg(result.Folds);
            // The line on the fit is fixed text too and is not derived from the result. The hashes
            // of the sample and of the template are the rows that set the third value to true.
            L.pairs({{"Cross-validation", split},
                     {"Repeats", QString::number(result.Repeats)},
                     {"Seed", QString::number(result.Seed)},
                     {"Fit", QStringLiteral("as vetra-cli fit: every fold's file fitted on the "
                                            "other folds, Resvar included, its fold estimated "
                                            "with the file as written")},
                     {"Template", QDir::toNativeSeparators(text(provenance.TemplateFile))},
                     {"Template SHA-256", text(provenance.TemplateSha256), true},
                     {"Hazard model", text(result.Hazard)},
                     {"Program", program},
                     {"Made", ReportText::dateTime(made)}},
                    110 * Pt);

            // -- Figures
            for (const bool corrected : {false, true}) {
                // False comes first in the loop, so the combined estimate is shown before the
                // corrected one, here as in the tables further down.
                L.headingBlock(corrected ? QStringLiteral("Corrected estimate")
                                         : QStringLiteral("Combined estimate"));
                figureTable(L, result, corrected);
            }
            // The legend explains the headers set in figureColumns and the two starred ones of
            // figureTable by their names, so a renamed column has to be renamed here as well.
            L.paragraph(
                QStringLiteral(
                    "n: individuals estimated (per repeat). refused: % of rows with no trait "
                    "scored, or whose analysis failed. bias: mean of estimate \u2212 known age; "
                    "inacc.: mean absolute error; RMSE: root mean squared error (years). in 95 "
                    "%: % of known ages inside the 95 % limits; Wilson: its 95 % interval. "
                    "above / below: % whose limits lie wholly above / below the known age. "
                    "width: mean width of the limits (years). *: in-sample, the file fitted on "
                    "every row estimating the same rows; the gap to the cross-validated figures "
                    "is the optimism of judging a file on its own sample."),
                L.small, 3 * Pt, Grey);
            // A standard deviation over repeats needs at least two of them, so with a single
            // repeat the whole section is left out.
            if (result.Repeats > 1) {
                L.headingBlock(QStringLiteral("Spread over repeats"));
                std::vector<std::vector<ReportLayout::Cell>> rows;
                for (const bool corrected : {false, true}) {
                    // The spread structures have the same fields as the figures, but hold standard
                    // deviations. A Coverage of 0.012 prints as "1.2 %" and means 1.2 percentage
                    // points.
                    const AccuracySummary& sd =
                        corrected ? all.CorrectedSpread : all.CombinedSpread;
                    rows.push_back(
                        {{corrected ? QStringLiteral("Corrected") : QStringLiteral("Combined")},
                         {number(sd.Bias)},
                         {number(sd.Inaccuracy)},
                         {number(sd.Rmse)},
                         {percent(sd.Coverage)},
                         {number(sd.MeanWidth)}});
                }
                L.table({{"Standard deviation over repeats", 3, Qt::AlignLeft},
                         {"bias", 1, Qt::AlignRight},
                         {"inacc.", 1, Qt::AlignRight},
                         {"RMSE", 1, Qt::AlignRight},
                         {"in 95 %", 1, Qt::AlignRight},
                         {"width", 1, Qt::AlignRight}},
                        rows);
            }

            // -- Plots
            L.headingBlock(QStringLiteral("Estimate against known age"));
            // The plot of single estimates is taller for its width (0.85) than the two plots by
            // age class (0.6).
            plotBlock(L, HeldOutFigure(result), 0.85);
            L.headingBlock(QStringLiteral("Coverage by age class"));
            plotBlock(L, CoverageByClassFigure(result), 0.6);
            L.headingBlock(QStringLiteral("Error by age class"));
            plotBlock(L, ErrorByClassFigure(result), 0.6);

            // -- Resvar of the file fitted on every row
            L.headingBlock(QStringLiteral("Variance inflation (Resvar) of the fit on every row"));
            // The model fitted on every row gives the Resvar values of the table; the folds'
            // models serve for the last column only.
            const ParameterModel& m = result.InSampleFit.Model;
            std::vector<std::vector<ReportLayout::Cell>> resvar;
            const CalibrationResult& fit = result.InSampleFit;
            // How many of the folds' files inflated the same Resvar.
            const auto inFolds = [&](int complex) {
                // A negative index asks for the Resvar of the combined estimate, other values
                // index Complexes. Each fold's model must therefore list its complexes in the
                // order of the in-sample model, as no name is compared and the index is not
                // checked.
                int inflated = 0;
                for (const FoldFit& f : result.Fits) {
                    const double r =
                        complex < 0 ? f.Model.Resvar
                                    : f.Model.Complexes[static_cast<std::size_t>(complex)].Resvar;
                    // The comparison adds 1 or 0. A Resvar of exactly 1 means no inflation, so
                    // folds with 1, 1.2 and 1.05 give "2 of 3".
                    inflated += r > 1.0;
                }
                return QStringLiteral("%1 of %2").arg(inflated).arg(result.Fits.size());
            };
            const auto resvarRow = [&](const QString& name, double value, int count, double mean,
                                       double error, double expected, double threshold,
                                       int complex) {
                // Ten cells for the ten columns of the table below, filled by position.
                std::vector<ReportLayout::Cell> row(10);
                row[0].text = name;
                row[1].text = number(value, 4);
                // The same strict test against 1 as in inFolds, so this column and the fold count
                // speak of the same thing.
                row[2].text = value > 1.0 ? QStringLiteral("yes") : QStringLiteral("no");
                // Resvar multiplies a variance, so an interval grows by its square root. A Resvar
                // of 1.21 gives √1.21 − 1 = 0.1, shown as "10.0 %", and a Resvar of 1 gives "0.0
                // %".
                row[3].text = percent(std::sqrt(value) - 1);
                row[4].text = QString::number(count);
                // Mean, standard error, expected value and threshold are printed as handed over.
                // Resvar is not worked out from them here, so the rule told in the legend is the
                // one the fit applied.
                row[5].text = number(mean, 4);
                row[6].text = number(error, 4);
                row[7].text = number(expected, 4);
                row[8].text = number(threshold, 4);
                row[9].text = inFolds(complex);
                resvar.push_back(std::move(row));
            };
            // The counts, means, errors, expected values and thresholds are separate lists that
            // share the index of Complexes; each needs an entry for every complex of the model.
            for (std::size_t c = 0; c < m.Complexes.size(); ++c)
                resvarRow(text(m.Complexes[c].Name), m.Complexes[c].Resvar,
                          fit.ComplexResvarCounts[c], fit.ComplexResvarMeans[c],
                          fit.ComplexResvarErrors[c], fit.ComplexResvarExpected[c],
                          fit.ComplexResvarThresholds[c], static_cast<int>(c));
            // The combined estimate comes last, and −1 makes inFolds read the model's own Resvar
            // instead of that of a complex.
            resvarRow(QStringLiteral("combined"), m.Resvar, fit.CombinedResvarCount,
                      fit.CombinedResvarMean, fit.CombinedResvarError, fit.CombinedResvarExpected,
                      fit.CombinedResvarThreshold, -1);
            L.table({{"Complex", 1.9, Qt::AlignLeft},
                     {"Resvar", 1, Qt::AlignRight},
                     {"inflated", 1, Qt::AlignRight},
                     {"widened", 1.1, Qt::AlignRight},
                     {"n", 0.8, Qt::AlignRight},
                     {"mean \u03c7\u00b2/df", 1.3, Qt::AlignRight},
                     {"SE", 0.9, Qt::AlignRight},
                     {"expected", 1.1, Qt::AlignRight},
                     {"95 % point", 1.2, Qt::AlignRight},
                     {"folds inflated", 1.4, Qt::AlignRight}},
                    resvar);
            // The number of drawn samples is the only value put into this text. The other percent
            // signs are followed by a space and so are not taken for placeholders. As a worked
            // case of the rule, a mean of 1.3 above its 95 % point with 1.05 expected gives a
            // Resvar of 1.2381, and intervals 11.3 % wider.
            L.paragraph(
                QStringLiteral(
                    "mean \u03c7\u00b2/df: the mean consistency statistic per degree of freedom "
                    "over the n individuals whose test was made, with its standard error. Even "
                    "under a correct model it lies above 1, so it is set against %1 samples of "
                    "the same individuals with phases drawn from the fitted file: expected is "
                    "its mean there, 95 % point the 95 % point of a mean of n individuals there "
                    "(normal, corrected for skew). Resvar stays 1 unless the mean lies above the "
                    "95 % point; then it is mean / expected and widens every interval of that "
                    "complex by its square root (widened). folds inflated: the folds' files that "
                    "inflated the same Resvar.")
                    .arg(fit.ResvarReplicates),
                L.small, 3 * Pt, Grey);

            const ReportLayout::Running running{QStringLiteral("Validation by cross-validation"),
                                                sampleName, program};
            // paint comes last, once all blocks have been added, and its return value becomes the
            // page count that the report function gives back.
            return L.paint(writer, page, body, margin, running, path);
        });
}

// Built like the validation report, but with two files throughout: A sets the group names and the
// row counts, and B's figures are matched to A's by position. The paired results in comparison
// must come from the same two files in the same order, because the text names them A and B without
// a check.
int WriteComparisonReport(const QString& path, const ValidatedFile& a, const ValidatedFile& b,
                          const FileComparison& comparison, const ReferenceSample& sample,
                          const std::string& hazard, const CrossValidationProvenance& provenance,
                          const QDateTime& made, QPageSize::PageSizeId pageSize)
{
    const QString program = text(provenance.Program);
    const QString sampleName = QFileInfo(text(provenance.SampleFile)).fileName();
    const QString nameA = QFileInfo(text(a.File)).fileName();
    const QString nameB = QFileInfo(text(b.File)).fileName();
    const QString heading = QStringLiteral("Comparison of two parameter files");
    // The three names go in through one arg call. With chained calls, a file name that contains
    // "%2" would itself be taken for a placeholder and swallow the next name.
    return SaveReportPdf(
        path, pageSize, QStringLiteral("%1 and %2 on %3").arg(nameA, nameB, sampleName), program,
        [&](QPdfWriter& writer) {
            ReportLayout L(&writer);
            const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size() * Pt);
            const qreal margin = 54 * Pt;
            const QRectF body =
                page.adjusted(margin, margin + 14 * Pt, -margin, -(margin + 10 * Pt));

            L.paragraph(heading, L.title, 0, Ink);
            L.paragraph(QStringLiteral("A: %1    B: %2    on %3").arg(nameA, nameB, sampleName),
                        L.nameFont, 6 * Pt);

            // The paired figures cover the individuals that both files estimate. They can
            // therefore differ from the tables side by side, where each file counts all those it
            // estimated itself.
            const PairedDifference& d = comparison.Combined;
            // N fills %1, and the eight texts of the second call fill %2 to %9 in order. The p
            // values bring their own sign, "= 0.0312" or "< 0.0001", so that the sentence reads
            // well in both cases. With mean errors of 4.10 for A and 4.35 for B the difference is
            // −0.25, in favour of A.
            L.notice(QStringLiteral("On the %1 individuals both files estimate, the 95 % limits "
                                    "of the combined estimate contain the known age of %2 with "
                                    "A and %3 with B (McNemar's exact test p %4); mean absolute "
                                    "error %5 years with A and %6 with B, a difference A − B "
                                    "of %7 years (SE %8; paired t-test p %9).")
                         .arg(d.N)
                         .arg(percent(d.CoverageA), percent(d.CoverageB),
                              d.McNemarP < 0.0001 ? QStringLiteral("< 0.0001")
                                                  : QStringLiteral("= ") + number(d.McNemarP, 4),
                              number(d.InaccuracyA), number(d.InaccuracyB),
                              number(d.MeanDifference), number(d.StandardError),
                              d.TP < 0.0001 ? QStringLiteral("< 0.0001")
                                            : QStringLiteral("= ") + number(d.TP, 4)),
                     L.bodyBold, QColor(0x20, 0x40, 0xa0), QColor(0xee, 0xf1, 0xf8), 10 * Pt);

            // -- Sample, files and procedure
            L.headingBlock(QStringLiteral("Sample"));
            L.pairs({{"File", QDir::toNativeSeparators(text(provenance.SampleFile))},
                     {"SHA-256", text(provenance.SampleSha256), true},
                     {"Rows", QString::number(sample.Rows.size())}},
                    110 * Pt);
            std::vector<std::vector<ReportLayout::Cell>> counts;
            // The same pairing by position as in comparedTable, stopping at the shorter list.
            for (std::size_t i = 0; i < a.Figures.size() && i < b.Figures.size(); ++i) {
                const FigureGroup& g = a.Figures[i];
                if (g.Kind == "all")
                    continue;
                // The row count is A's; the refusals are given for each file, since one file may
                // fail on a row that the other can estimate. The kind is printed as stored.
                counts.push_back({{text(g.Kind)},
                                  {groupLabel(g)},
                                  {QString::number(g.Combined.Rows)},
                                  {QString::number(g.Combined.Refused)},
                                  {QString::number(b.Figures[i].Combined.Refused)}});
            }
            L.table({{"Grouped by", 1.5, Qt::AlignLeft},
                     {"Group", 1.5, Qt::AlignLeft},
                     {"rows", 1, Qt::AlignRight},
                     {"refused A", 1, Qt::AlignRight},
                     {"refused B", 1, Qt::AlignRight}},
                    counts, 6 * Pt);

            L.headingBlock(QStringLiteral("Files and procedure"));
            // Both files are listed with path and hash because they are used as they stand; no
            // template, folds or seed come into this report.
            L.pairs({{"A", QDir::toNativeSeparators(text(a.File))},
                     {"A SHA-256", text(a.Sha256), true},
                     {"B", QDir::toNativeSeparators(text(b.File))},
                     {"B SHA-256", text(b.Sha256), true},
                     {"Procedure", QStringLiteral("every row analysed with each file as it "
                                                  "stands (no fit); paired over the rows both "
                                                  "files estimate")},
                     {"Hazard model", text(hazard)},
                     {"Program", program},
                     {"Made", ReportText::dateTime(made)}},
                    110 * Pt);

            // -- Figures side by side
            for (const bool corrected : {false, true}) {
                L.headingBlock(corrected ? QStringLiteral("Corrected estimate")
                                         : QStringLiteral("Combined estimate"));
                comparedTable(L, a, b, corrected);
            }
            // The same terms as in the validation report, without the starred columns, which
            // comparedTable does not have.
            L.paragraph(
                QStringLiteral(
                    "n: individuals estimated. refused: % of rows with no trait scored, or whose "
                    "analysis failed. bias: mean of estimate − known age; inacc.: mean "
                    "absolute error; RMSE: root mean squared error (years). in 95 %: % of known "
                    "ages inside the 95 % limits; Wilson: its 95 % interval. above / below: % "
                    "whose limits lie wholly above / below the known age. width: mean width of "
                    "the limits (years)."),
                L.small, 3 * Pt, Grey);

            L.headingBlock(QStringLiteral("Paired differences, A − B"));
            std::vector<std::vector<ReportLayout::Cell>> paired;
            for (const bool corrected : {false, true}) {
                // One row for each estimate, with the same fields from either member of
                // comparison.
                const PairedDifference& p = corrected ? comparison.Corrected : comparison.Combined;
                // Thirteen cells matched by position to the thirteen columns below. The two "only"
                // counts are those that McNemar's test rests on: with 3 individuals inside A's
                // limits alone and 9 inside B's alone, the exact two-sided p is 2 · 299 / 4096,
                // shown as 0.1460.
                paired.push_back(
                    {{corrected ? QStringLiteral("Corrected") : QStringLiteral("Combined")},
                     {QString::number(p.N)},
                     {number(p.InaccuracyA)},
                     {number(p.InaccuracyB)},
                     {number(p.MeanDifference)},
                     {number(p.StandardError)},
                     {number(p.T)},
                     {pValue(p.TP)},
                     {number(100 * p.CoverageA, 1)},
                     {number(100 * p.CoverageB, 1)},
                     {QString::number(p.InsideOnlyA)},
                     {QString::number(p.InsideOnlyB)},
                     {pValue(p.McNemarP)}});
            }
            const Qt::Alignment num = Qt::AlignRight;
            L.table({{"Estimate", 1.6, Qt::AlignLeft},
                     {"n", 0.9, num},
                     {"inacc. A", 1.1, num},
                     {"inacc. B", 1.1, num},
                     {"A − B", 1.0, num},
                     {"SE", 0.8, num},
                     {"t", 0.9, num},
                     {"p", 1.2, num},
                     {"in 95 % A", 1.2, num},
                     {"in 95 % B", 1.2, num},
                     {"A only", 1.0, num},
                     {"B only", 1.0, num},
                     {"McNemar p", 1.3, num}},
                    paired);
            // The sign convention is told here because the tables print the bare number: a
            // negative A − B, and with it a negative t, speaks for A.
            L.paragraph(QStringLiteral("Over the individuals both files estimate. A − B: "
                                       "mean difference of the absolute errors (years; negative: "
                                       "A errs less), SE its standard error, t and p the paired "
                                       "t-test (n − 1 degrees of freedom, two-sided). A only "
                                       "/ B only: individuals whose known age lies inside the "
                                       "limits of that file only; McNemar p: the exact test of "
                                       "those two counts (two-sided)."),
                        L.small, 3 * Pt, Grey);

            // -- Plots
            for (const ValidatedFile* file : {&a, &b}) {
                // Each file gets its own plot of estimates, headed by its label and its file name;
                // the plots by age class below show both files together.
                L.headingBlock(QStringLiteral("Estimate against known age, %1: %2")
                                   .arg(text(file->Label), QFileInfo(text(file->File)).fileName()));
                plotBlock(L, ValidationFigure(file->Validation), 0.85);
            }
            // Each series points to the figures of a or b rather than copying them, so both must
            // stay alive while the plots are built. The last value picks the corrected estimate,
            // and the two colours are a dark and a light shade of one hue. A and B share a list of
            // figures between their combined and corrected series.
            const std::vector<ClassSeries> series = {
                {QStringLiteral("A, combined"), 0x1f4e99, 0xa8c4e0, &a.Figures, false},
                {QStringLiteral("B, combined"), 0x2e8b57, 0xb4dcc4, &b.Figures, false},
                {QStringLiteral("A, corrected"), 0xd2691e, 0xf3c9a8, &a.Figures, true},
                {QStringLiteral("B, corrected"), 0x8b3a8b, 0xdcb4dc, &b.Figures, true}};
            L.headingBlock(QStringLiteral("Coverage by age class"));
            plotBlock(L, CoverageByClassFigure(series), 0.6);
            L.headingBlock(QStringLiteral("Error by age class"));
            plotBlock(L, ErrorByClassFigure(series), 0.6);

            const ReportLayout::Running running{heading, sampleName, program};
            // As in the validation report, the page count comes from paint, after the last block
            // has been added.
            return L.paint(writer, page, body, margin, running, path);
        });
}

} // namespace vetra
