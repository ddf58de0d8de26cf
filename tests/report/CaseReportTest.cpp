// The case report as the examiner gets it: written by vetra-cli for the worked
// examples and read back with poppler, text and pixels; the saved graph.

#include "EngineErrors.h"
#include "GraphCurves.h"
#include "PdfProbe.h"
#include "PlotFile.h"
#include "PlotScene.h"
#include "ReportText.h"
#include "SkeletonColumns.h"
#include "SkeletonTable.h"
#include "TransitionsAnalyse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace vetra;

namespace
{

// An en dash stands for a value that is absent: a side without a score, an empty result or a test
// that was not made.
const QString Dash = QStringLiteral("\u2013");
// These must equal the colours the program draws its curves in. The pixel tests of both the report
// and the PNG count them, and the SVG test looks for four of them as hex strings.
const QRgb Fuchsia = qRgb(0xff, 0, 0xff), Teal = qRgb(0, 0x80, 0x80), Red = qRgb(0xff, 0, 0),
           Black = qRgb(0, 0, 0), Blue = qRgb(0, 0, 0xff);

// The macro is a string literal set at build time, so the path is joined by literal concatenation
// inside QStringLiteral and works whatever the current directory is.
QString examples()
{
    return QStringLiteral(VETRA_TEST_DATA_DIR "/examples");
}

// What one run of the tool left behind. A status of -1 means it did not exit normally, which keeps
// a crash apart from the tool's own codes 0, 1 and 2.
struct CliRun {
    int status = -1;
    QString out, err;
};

// Runs the tool to its end in this process's environment, with the entries of env, each written
// KEY=value, laid over it. The exit status is returned and not checked here, because several tests
// expect a failure.
CliRun cli(const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("QT_QPA_PLATFORM"); // the tool chooses its platform itself
    // The split is at the first equals sign and the rest is kept whole, so "LC_ALL=en_US.UTF-8"
    // sets LC_ALL to "en_US.UTF-8" and a value may itself contain an equals sign.
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    // The exit code means something only after a normal exit, so a crashed run is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Uses EXPECT because a fatal ASSERT can stand only in a function returning void. A file that
// cannot be opened fails the test but still yields an empty string.
QString readAll(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Lines of a page's text, blanks collapsed.
QStringList lines(const QString& text)
{
    // Line breaks are kept as list entries, so a table row can be matched as one whole line. Use
    // flat() instead for text that may wrap.
    QStringList out;
    for (const QString& l : text.split('\n'))
        if (!l.trimmed().isEmpty())
            out << l.simplified();
    return out;
}

// The text with every run of blanks and line breaks as one blank.
QString flat(const QString& text)
{
    return text.simplified();
}

QString sha256(const QString& file)
{
    // The digest is in lower-case hex, and the report must print it in the same case because the
    // comparison is case-sensitive.
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromLatin1(
        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Rows of a CSV without quoted cells (the examples' files), keyed by header.
std::vector<std::map<QString, QString>> csvRows(const QString& file)
{
    // Empty lines are dropped, and trimming removes a carriage return at the line's end. The first
    // line must exist, since it is read as the header without a check.
    const QStringList all = readAll(file).split('\n', Qt::SkipEmptyParts);
    const QStringList head = all[0].trimmed().split(',');
    std::vector<std::map<QString, QString>> rows;
    for (int i = 1; i < all.size(); ++i) {
        const QStringList cells = all[i].trimmed().split(',');
        std::map<QString, QString> row;
        // value() gives an empty string past the end of a short row, so each header name gets a
        // key and at() on a known column does not throw.
        for (int c = 0; c < head.size(); ++c)
            row[head[c]] = cells.value(c);
        rows.push_back(row);
    }
    return rows;
}

// Gives each test its own temporary folder holding a database of the worked examples, imported and
// already analysed with the examples' parameter file. Tests may therefore change the database
// without affecting one another.
class CaseReport : public ::testing::Test
{
protected:
    // The analysis needs the imported records, so the order is fixed. A failed ASSERT here makes
    // GoogleTest skip the test body, which would otherwise run on a half-made database.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath("ex.db");
        params = examples() + "/Parameters.dat";
        CliRun r = cli({"import", "--db", db, examples() + "/records.csv"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        r = cli({"analyse", "--db", db, "--params", params});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    // Writes the report for one record and returns its path, even when the run failed. The file is
    // named by id, so a second call with the same id in one test targets the same file. Options in
    // more go to the end of the command line.
    QString report(int id, const QStringList& more = {})
    {
        const QString out = dir.filePath(QStringLiteral("r%1.pdf").arg(id));
        const CliRun r = cli(QStringList{"report", "--db", db, "--id", QString::number(id),
                                         "--params", params, "--out", out} +
                             more);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return out;
    }
    // A database of one record named name with every trait scored, both sides,
    // ranges on the right, analysed; empty when that failed.
    QString scoredRecord(const QString& name, const QString& stem,
                         const QString& parameterFile = {})
    {
        // The name is put in quotes because it may contain commas, as the long name does. Quotes
        // inside it are not doubled, so callers must pass a name without them.
        QStringList head{"SKELETON_NAME", "SEX", "RACE", "HAZARDFUNC"};
        QStringList cells{'"' + name + '"', "Male", "Black", "Archeological"};
        for (const SkeletonTrait& t : SkeletonColumns::traits()) {
            const QStringList cols = SkeletonColumns::scoreColumns(t);
            // Columns come in pairs, lower score then upper score. The pair at index 0 is the
            // right side, and a paired trait has the left side at index 2.
            for (int i = 0; i < cols.size(); i += 2) {
                head << cols[i] << cols[i + 1];
                // A trait with 6 stages gets low 2. The right side then has upper score 3 and
                // reads 2–3, while the left side has upper score 0, which means no range, and
                // reads 2. The cap keeps low within a trait of one stage.
                const int low = std::min(2, t.limit);
                cells << QString::number(low) << QString::number(i == 0 ? low + 1 : 0);
            }
        }
        const QString csv = dir.filePath(stem + ".csv");
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write((head.join(',') + '\n' + cells.join(',') + '\n').toUtf8());
        // Closing flushes the text to disk before another process reads the file.
        f.close();
        const QString out = dir.filePath(stem + ".db");
        // The analysis runs only if the import succeeded. An empty parameterFile selects the
        // fixture's own parameter file.
        if (cli({"import", "--db", out, csv}).status != 0 ||
            cli({"analyse", "--db", out, "--params",
                 parameterFile.isEmpty() ? params : parameterFile})
                    .status != 0)
            return {};
        return out;
    }
    // Deletes the folder and everything the test wrote in it when the fixture is destroyed.
    QTemporaryDir dir;
    QString db, params;
};

// The results table's row as the expected results give it, formatted here by hand.
QString expectedRow(const QString& title, const std::map<QString, QString>& e,
                    const QString& prefix, bool test)
{
    // An empty cell becomes the dash and any other value gets one decimal, so 55 is written as
    // 55.0.
    const auto one = [](const QString& v) {
        return v.isEmpty() ? Dash : QString::number(v.toDouble(), 'f', 1);
    };
    // A limit that sits exactly on the end of the age range is shown as open: a lower limit of 15
    // as "≤ 15", an upper limit of 110 as "≥ 110". An empty cell converts to 0, matches neither
    // end and falls through to the dash.
    const auto lim = [&](const QString& v, bool upper) {
        if (!upper && v.toDouble() == 15)
            return QStringLiteral("\u2264 15");
        if (upper && v.toDouble() == 110)
            return QStringLiteral("\u2265 110");
        return one(v);
    };
    // The cells follow the order of the report's columns: estimate, lower limit, upper limit,
    // chi-square, degrees of freedom, probability. For the first example's combined data this
    // gives "All data, combined 46.9 39.4 55.0 2.5 2 0.29".
    QStringList cells{title, one(e.at(prefix + "MAX_LIKELIHOOD")),
                      lim(e.at(prefix + "LOW95P_CONF"), false),
                      lim(e.at(prefix + "UPPER95P_CONF"), true)};
    // A negative probability marks a test that was not made. Chi-square and probability then turn
    // into dashes but the degrees of freedom are still shown. With test false all three are
    // dashes.
    const bool made = test && e.at(prefix + "CHI2_P").toDouble() >= 0;
    cells << (made ? one(e.at(prefix + "CHI2")) : Dash) << (test ? e.at(prefix + "DEGFREE") : Dash)
          << (made ? QString::number(e.at(prefix + "CHI2_P").toDouble(), 'f', 2) : Dash);
    return cells.join(' ');
}

// Compares the PDF text of examples 1 to 7 with the input scores and the separately stored
// expected results. Example 8 has no scores and has its own test.
TEST_F(CaseReport, WorkedExamplesShowNameScoresStoredResultsAndTheParameterDigest)
{
    const auto records = csvRows(examples() + "/records.csv");
    // Expected results are looked up by skeleton name, so they need not be in the order of the
    // records, but the names must agree in both files.
    std::map<QString, std::map<QString, QString>> expected;
    for (const auto& row : csvRows(examples() + "/expected-results.csv"))
        expected[row.at("SKELETON_NAME")] = row;
    const QString digest = sha256(params);
    for (int id = 1; id <= 7; ++id) {
        // Ids are taken to follow the order of the rows in the imported file, so id 1 is
        // records[0].
        const auto& record = records[id - 1];
        const QString name = record.at("SKELETON_NAME");
        SCOPED_TRACE(name.toStdString());
        const QString pdf = report(id);
        const QString text = PdfProbe::text(pdf);
        const QStringList rows = lines(text);
        EXPECT_TRUE(text.contains(name));
        EXPECT_TRUE(flat(text).contains(digest));
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(params)));
        EXPECT_TRUE(text.contains("0.11 # version of the parameter set"));
        // The total is read from the finished PDF, so the page count printed on each page has to
        // agree with the real one.
        const int pages = PdfProbe::pageCount(pdf);
        for (int p = 1; p <= pages; ++p)
            EXPECT_TRUE(
                PdfProbe::text(pdf, p).contains(QStringLiteral("page %1 of %2").arg(p).arg(pages)));

        // Every trait, each side as recorded.
        for (const SkeletonTrait& t : SkeletonColumns::traits()) {
            const QStringList cols = SkeletonColumns::scoreColumns(t);
            // Works out by hand what the report should print for the pair of columns starting at
            // i. A lower score of 0 or less, an empty cell (read as 0) or an upper score of -1
            // gives the dash. An upper score of 0 or equal to the lower gives one number, and 2
            // with 3 gives 2–3.
            const auto side = [&](int i) {
                const int low = record.at(cols[i]).toInt(), up = record.at(cols[i + 1]).toInt();
                if (low <= 0 || up == -1)
                    return Dash;
                return up == 0 || up == low ? QString::number(low)
                                            : QStringLiteral("%1\u2013%2").arg(low).arg(up);
            };
            QString row = QStringLiteral("%1 1\u2013%2 %3").arg(t.label).arg(t.limit).arg(side(0));
            // The report prints left before right, while the columns hold right first, hence
            // side(2) before side(0). An unpaired trait has no left side, so side(2) must not be
            // evaluated for it.
            if (t.paired)
                row = QStringLiteral("%1 1\u2013%2 %3 %4")
                          .arg(t.label)
                          .arg(t.limit)
                          .arg(side(2), side(0));
            // The whole line has to match, so a missing cell, an extra one or two swapped sides
            // all fail.
            EXPECT_TRUE(rows.contains(row)) << row.toStdString();
        }
        // Every stored result.
        const auto& e = expected.at(name);
        // The corrected estimate has no goodness-of-fit test, so its last three cells are dashes.
        // The combined estimate has one.
        for (const QString& row : {expectedRow("All data, corrected", e, "RES_ALLCOR_", false),
                                   expectedRow("All data, combined", e, "RES_ALL_", true)})
            EXPECT_TRUE(rows.contains(row)) << row.toStdString();
        const std::pair<const char*, const char*> complexes[] = {{"Pubic symphysis", "RES_PUB_"},
                                                                 {"Auricular surface", "RES_AUR_"},
                                                                 {"Cranial sutures", "RES_CRA_"}};
        for (const auto& [title, prefix] : complexes) {
            // An empty estimate means this complex gave no result for the record, so there is no
            // row to compare.
            if (e.at(QString(prefix) + "MAX_LIKELIHOOD").isEmpty())
                continue;
            const QString row = expectedRow(title, e, prefix, true);
            EXPECT_TRUE(rows.contains(row)) << row.toStdString();
        }
        // SetUp analysed the database with the same parameter file, so the stored results and the
        // report's fresh calculation must agree.
        EXPECT_FALSE(text.contains("differ from a new calculation"));
    }
}

TEST_F(CaseReport, SummaryAndHeadingOfTheFirstExample)
{
    // Reads page 1 alone, so the heading, the record's characteristics and the estimate must all
    // fit on the first page. The text is flattened because the summary sentence may wrap.
    const QString text = flat(PdfProbe::text(report(1), 1));
    for (const char* s : {"Age-at-death estimate", "Example 1 (all)", "Skeleton id 1", "Sex Female",
                          "Race Unknown (parameter column 1: female)", "Hazard model Forensic",
                          "Program Vetra 2.0.056",
                          "Estimated age at death 46.2 years (95 % limits 38.5\u201354.7), "
                          "corrected for a forensic mortality model."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(text.contains("Demonstration parameters"));
}

TEST_F(CaseReport, ThePlotShowsEveryCurveColourInsideItsArea)
{
    const QImage page = PdfProbe::page(report(1), 1, 100);
    ASSERT_FALSE(page.isNull());
    // Guards against a page that was rendered blank or nearly so.
    EXPECT_GT(PdfProbe::inkPixels(page), 20000);
    const QRect plot = PdfProbe::plotArea(page);
    // The size checks come before the colour counts, since a wrongly detected small area would
    // make those counts meaningless.
    ASSERT_GT(plot.width(), page.width() / 2);
    ASSERT_GT(plot.height(), page.height() / 6);
    for (QRgb colour : {Fuchsia, Teal, Red, Black, Blue})
        EXPECT_GT(PdfProbe::countColour(page, plot, colour, 60), 40) << std::hex << colour;
    // Outside the plot the page carries no curve colour but the legend's and the table's swatches.
    const QRect above(0, 0, page.width(), plot.top() - 1);
    EXPECT_LT(PdfProbe::countColour(page, above, Fuchsia, 30), 200);
}

TEST_F(CaseReport, UnscoredRecordGivesANoDataPageWithoutCurves)
{
    // A record without scores is not an error: report() expects exit status 0, and the PDF carries
    // a message in place of the results.
    const QString pdf = report(8);
    EXPECT_EQ(PdfProbe::pageCount(pdf), 1);
    const QString text = flat(PdfProbe::text(pdf));
    EXPECT_TRUE(text.contains("No data to analyze."));
    EXPECT_TRUE(text.contains("Example 8 (nothing scored)"));
    EXPECT_FALSE(text.contains("Likelihood curves"));
    EXPECT_TRUE(text.contains("page 1 of 1"));
    const QImage page = PdfProbe::page(pdf, 1, 60);
    EXPECT_TRUE(PdfProbe::plotArea(page).isEmpty());
    // Counted over the whole page, so neither a curve nor a legend swatch may be left behind.
    for (QRgb colour : {Fuchsia, Teal, Blue})
        EXPECT_EQ(PdfProbe::countColour(page, page.rect(), colour, 30), 0);
}

TEST_F(CaseReport, LongUnicodeNameWrapsAndSectionsBreakCleanlyAcrossPages)
{
    // Every trait scored, both sides, ranges on the right.
    const QString name = QStringLiteral(
        "\u00d8ster-\u00c5lund 7 \u271d grave of the northern transept, layer IV, "
        "excavation 1987 \u2013 a long name that must wrap instead of running into other "
        "text Zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    // The name contains commas, characters outside Latin-1 and a run of z without a blank, where
    // there is no natural place to break the line.
    const QString longDb = scoredRecord(name, "long");
    ASSERT_FALSE(longDb.isEmpty());
    const QString pdf = dir.filePath("long.pdf");
    const CliRun r = cli(
        {"report", "--db", longDb, "--id", "1", "--params", params, "--out", pdf, "--page", "a4"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    const int pages = PdfProbe::pageCount(pdf);
    ASSERT_GE(pages, 2);
    QString all;
    std::vector<QString> pageText;
    // Each page is kept separately for the heading checks and also joined with blanks, so that
    // text running on to the next page can still be found.
    for (int p = 1; p <= pages; ++p) {
        pageText.push_back(flat(PdfProbe::text(pdf, p)));
        all += pageText.back() + ' ';
    }
    // Compares the first 60 characters, which end before the long run of z. That run may be broken
    // anywhere, and a break would show up as a blank in the text.
    EXPECT_TRUE(all.contains(flat(name).remove(QStringLiteral("Zzzz")).left(60)));
    EXPECT_TRUE(all.contains(QStringLiteral("\u00d8ster-\u00c5lund 7 \u271d")));
    // Left, then the right side's range.
    EXPECT_TRUE(all.contains(QStringLiteral("Relief 1\u20136 2 2\u20133")));
    // Each heading is on the same page as what it heads.
    const std::pair<const char*, const char*> sections[] = {
        {"Results", "All data, combined"}, {"Likelihood curves", "Age (years)"},
        {"Scores as recorded", "Relief"},  {"Cranial sutures Trait", "Zygomatico-maxillary suture"},
        {"Provenance", "SHA-256"},         {"Examiner", "Signature"}};
    // Counts the pages holding each heading and requires exactly one. "Cranial sutures Trait"
    // includes the start of the table's header because "Cranial sutures" alone is also the title
    // of a row in the results table.
    for (const auto& [heading, content] : sections) {
        int found = 0;
        for (const QString& t : pageText)
            if (t.contains(heading)) {
                ++found;
                EXPECT_TRUE(t.contains(content)) << heading;
            }
        EXPECT_EQ(found, 1) << heading;
    }
    // No word outside the text column: the name wrapped.
    QProcess p;
    // With -bbox pdftotext writes each word with its bounding box in points, which shows overruns
    // that plain text would hide.
    p.start("pdftotext", {"-bbox", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString boxes = QString::fromUtf8(p.readAllStandardOutput());
    // Captures the left and right edge of each word; the vertical position is matched but not
    // used.
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"");
    int words = 0;
    for (auto m = word.globalMatch(boxes); m.hasNext();) {
        const auto w = m.next();
        ++words;
        // A4 is about 595.3 points wide, so words must lie between 53.0 and 542.3.
        EXPECT_GE(w.captured(1).toDouble(), 53.0);
        EXPECT_LE(w.captured(2).toDouble(), 595.3 - 53.0);
    }
    // Without this the loop would pass if the output were empty or the pattern matched nothing.
    EXPECT_GT(words, 200);
}

TEST_F(CaseReport, PageSizeByOptionOrLocale)
{
    // Takes the size in points from pdfinfo's output. If the line is not found the result is empty
    // and the comparisons below fail.
    const auto pageSize = [](const QString& pdf) {
        QProcess p;
        p.start("pdfinfo", {pdf});
        p.waitForFinished(60000);
        return QRegularExpression("Page size:\\s+([0-9.]+ x [0-9.]+)")
            .match(QString::fromUtf8(p.readAllStandardOutput()))
            .captured(1);
    };
    EXPECT_EQ(pageSize(report(2, {"--page", "letter"})), "612 x 792");
    // A4 is not a whole number of points, so just the start of the width is compared, whereas
    // Letter is exactly 612 x 792.
    EXPECT_TRUE(pageSize(report(3, {"--page", "a4"})).startsWith("595"));
    const QString us = dir.filePath("us.pdf");
    // No --page is given here, so the locale passed in the environment decides. Both variables are
    // set because LC_ALL takes precedence over LANG.
    ASSERT_EQ(cli({"report", "--db", db, "--id", "4", "--params", params, "--out", us},
                  {"LC_ALL=en_US.UTF-8", "LANG=en_US.UTF-8"})
                  .status,
              0);
    EXPECT_EQ(pageSize(us), "612 x 792");
    const QString de = dir.filePath("de.pdf");
    ASSERT_EQ(cli({"report", "--db", db, "--id", "4", "--params", params, "--out", de},
                  {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"})
                  .status,
              0);
    EXPECT_TRUE(pageSize(de).startsWith("595"));
}

TEST_F(CaseReport, CommandLineErrors)
{
    // One command line with the exit status and the part of the error message it must produce.
    // Mistakes in the arguments give status 2.
    struct Case {
        const char* name;
        QStringList args;
        int status;
        const char* message;
    };
    const QString out = dir.filePath("x.pdf");
    const Case cases[] = {
        {"no such record",
         {"report", "--db", db, "--id", "99", "--params", params, "--out", out},
         2,
         "no record with SKELETON_ID 99"},
        {"id not a number", {"report", "--db", db, "--id", "one", "--out", out}, 2, "--id needs"},
        {"bad page size",
         {"report", "--db", db, "--id", "1", "--params", params, "--page", "a5"},
         2,
         "--page takes a4 or letter"},
        {"missing folder",
         {"report", "--db", db, "--id", "1", "--params", params, "--out", dir.filePath("no/x.pdf")},
         2,
         "does not exist"},
        {"missing database",
         {"report", "--db", dir.filePath("none.db"), "--id", "1"},
         2,
         "does not exist"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
        // The path is shared by the cases that pass it as --out, so a file left by one of them
        // would also fail those after it.
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }
}

// The report sets a record up as analyse does: a missing characteristic is
// named with the record, and a score that is no stage of its trait is refused
// (it was taken as no score) before any page is written.
TEST_F(CaseReport, ARecordThatCannotBeSetUpGivesNoReport)
{
    const QString csv = dir.filePath("refused.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Record 1 has the score 9 for a trait with stages 1 to 5, next to a valid 3. Record 2 has
    // valid scores but an empty SEX.
    f.write("SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_CRA_PTERICA_LOW,DATA_CRA_SANGITAL_LOW\n"
            "Nine,Male,White,Forensic,3,9\n"
            "No sex,,White,Forensic,3,4\n");
    f.close();
    const QString refused = dir.filePath("refused.db");
    // The import accepts both rows; the refusal comes when the report sets the record up.
    ASSERT_EQ(cli({"import", "--db", refused, csv}).status, 0);
    struct Case {
        int id;
        const char* message;
    };
    const Case cases[] = {
        {1, "Scores outside their traits' stages; nothing was calculated:\n"
            "DATA_CRA_SANGITAL: 9 (valid stages 1-5)"},
        {2, "SEX is empty for skeleton 2"},
    };
    const QString pdf = dir.filePath("refused.pdf");
    for (const Case& c : cases) {
        const CliRun r = cli({"report", "--db", refused, "--id", QString::number(c.id), "--params",
                              params, "--out", pdf});
        // Data that cannot be used gives status 1, as distinct from 2 for a wrong command line.
        EXPECT_EQ(r.status, 1) << c.id;
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf)) << c.id;
    }
}

TEST_F(CaseReport, StoredResultsThatDifferFromANewCalculationAreFlagged)
{
    // Imported, never analysed: nothing stored for a scored record.
    const QString fresh = dir.filePath("fresh.db");
    ASSERT_EQ(cli({"import", "--db", fresh, examples() + "/records.csv"}).status, 0);
    const QString pdf = dir.filePath("stale.pdf");
    const CliRun r = cli({"report", "--db", fresh, "--id", "2", "--params", params, "--out", pdf});
    // A mismatch is a warning and not a failure: the report is still written with status 0, and
    // the warning appears both on the error output and in the PDF.
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("differ from a new calculation")) << r.err.toStdString();
    const QString text = flat(PdfProbe::text(pdf));
    EXPECT_TRUE(text.contains("differ from a new calculation")) << text.toStdString();
    // The results table shows what is stored, not the new calculation, so a record that was never
    // analysed has dashes here.
    EXPECT_TRUE(text.contains("All data, combined \u2013 \u2013 \u2013"));
}

TEST_F(CaseReport, AHugeNameIsCutInItsOwnBlockAndNeverRunsOverTheWarning)
{
    const QString demo = QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat");
    // "Grave " has 6 characters, and with 199994 more the name is exactly 200000 long, the number
    // the shortened name must state.
    const QString name = QStringLiteral("Grave ") + QString(199994, QLatin1Char('x'));
    const QString hugeDb = scoredRecord(name, "huge", demo);
    ASSERT_FALSE(hugeDb.isEmpty());
    const QString pdf = dir.filePath("huge.pdf");
    const CliRun r = cli(
        {"report", "--db", hugeDb, "--id", "1", "--params", demo, "--out", pdf, "--page", "a4"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    const QString first = flat(PdfProbe::text(pdf, 1));
    // The name has to follow the title directly and be cut within its own block, leaving room on
    // page 1 for the warning checked below.
    EXPECT_TRUE(first.contains("Age-at-death estimate Grave xxx")) << first.left(300).toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("\u2026 (200,000 characters)")));
    EXPECT_TRUE(first.contains("Demonstration parameters.")) << "the name left room for it";
    const int pages = PdfProbe::pageCount(pdf);
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(
            flat(PdfProbe::text(pdf, p)).contains("demonstration parameters, not for casework"))
            << "page " << p;
    // The foot's line stays clear: no ink between it and the text area above it.
    const QImage page = PdfProbe::page(pdf, 1, 72);
    ASSERT_FALSE(page.isNull());
    int inkInGap = 0;
    // Scans six pixel rows around the rule above the foot, leaving out 60 pixels at either side.
    // On a page 595 pixels wide a full row counts 475, so one line of rule stays under the limit
    // of 595 and a second dark row, at 950, exceeds it.
    for (int y = page.height() - 54 - 4; y < page.height() - 54 + 2; ++y)
        for (int x = 60; x < page.width() - 60; ++x)
            inkInGap += qGray(page.pixel(x, y)) < 200;
    EXPECT_LT(inkInGap, page.width()) << "only the foot's rule itself";
}

TEST_F(CaseReport, SymbolsAndEmojiInANameAreDrawnByAFallbackFont)
{
    // The name is given as UTF-8 bytes. The first symbol lies outside the 16-bit range and takes
    // two QChars in a QString, so it also tests that such pairs are not split.
    const QString symbolDb =
        scoredRecord(QString::fromUtf8("Grave \xf0\x9f\x92\x80 7 \xe2\x98\xa5"), "symbol");
    ASSERT_FALSE(symbolDb.isEmpty());
    const QString pdf = dir.filePath("symbol.pdf");
    ASSERT_EQ(
        cli({"report", "--db", symbolDb, "--id", "1", "--params", params, "--out", pdf}).status, 0);
    QProcess fonts;
    // pdffonts lists the fonts a PDF uses, so the fallback is proved by its name. The font must be
    // installed where the test runs.
    fonts.start("pdffonts", {pdf});
    ASSERT_TRUE(fonts.waitForFinished(60000));
    EXPECT_TRUE(fonts.readAllStandardOutput().contains("Symbola"))
        << "the skull and the ankh have no glyph in the report's own fonts";
}

TEST_F(CaseReport, DemonstrationParameterFileIsWarnedOnEveryPage)
{
    const QString demo = QStringLiteral(VETRA_SOURCE_DIR "/data/Parameters.dat");
    // The database is analysed again with the demonstration file, so that the stored results and
    // the report rest on the same parameters.
    ASSERT_EQ(cli({"analyse", "--db", db, "--params", demo}).status, 0);
    const QString pdf = dir.filePath("demo.pdf");
    ASSERT_EQ(cli({"report", "--db", db, "--id", "1", "--params", demo, "--out", pdf}).status, 0);
    const QString first = flat(PdfProbe::text(pdf, 1));
    EXPECT_TRUE(first.contains("Demonstration parameters.")) << first.toStdString();
    for (int p = 1; p <= PdfProbe::pageCount(pdf); ++p)
        EXPECT_TRUE(
            flat(PdfProbe::text(pdf, p)).contains("demonstration parameters, not for casework"));
    // The digest may be on any page, so the whole document is searched if the first page lacks it.
    EXPECT_TRUE(first.contains(sha256(demo)) || flat(PdfProbe::text(pdf)).contains(sha256(demo)));
}

TEST_F(CaseReport, AnalyseWritesOneReportPerRecord)
{
    // The test does not create this folder, so the command has to do so itself.
    const QString out = dir.filePath("pdfs");
    const CliRun r = cli({"analyse", "--db", db, "--params", params, "--pdf-dir", out});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList expected;
    for (int id = 1; id <= 8; ++id)
        expected << QStringLiteral("%1.pdf").arg(id);
    QStringList got = QDir(out).entryList({"*.pdf"});
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    // The lists must be equal, so a surplus PDF fails as well as a missing one. Record 8 gets a
    // report although nothing was scored. Both lists are sorted because the comparison depends on
    // order.
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(flat(PdfProbe::text(out + "/8.pdf")).contains("No data to analyze."));
    const QString one = flat(PdfProbe::text(out + "/1.pdf"));
    EXPECT_TRUE(one.contains("Example 1 (all)"));
    EXPECT_TRUE(one.contains("All data, combined 46.9 39.4 55.0 2.5 2 0.29"));
    EXPECT_FALSE(one.contains("differ from a new calculation"));
    // The page size option belongs to the reports.
    EXPECT_EQ(cli({"analyse", "--db", db, "--params", params, "--page", "a4"}).status, 2);
}

// ---- The saved graph ----------------------------------------------------------

class SavedGraph : public ::testing::Test
{
protected:
    // Imports the examples with the tool, then analyses record 1 within this process and draws it
    // into scene. The data set is gone when SetUp returns, so the tests save from scene and doc
    // alone.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString db = dir.filePath("ex.db");
        QProcess p;
        p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"),
                {"import", "--db", db, examples() + "/records.csv"});
        ASSERT_TRUE(p.waitForFinished(60000));
        table.setDatabase(db);
        table.open();
        ASSERT_TRUE(table.LocateId(1));
        // The characteristics are passed by hand and match those of the first example, whose
        // report shows Female, Unknown and Forensic.
        auto dataSet =
            NewAnalyseDataSet(table.recordScores(), (examples() + "/Parameters.dat").toStdString(),
                              "Female", "Unknown", "logit", "Forensic");
        // The curves are drawn from the results of the analysis, so this must come before
        // drawAnalysis.
        Analyse(dataSet.get());
        scene.GridColor = QColor(0xe5, 0xe5, 0xe5);
        scene.X = {10, 100, false, 10, 10, 0, 0};
        scene.Y = {0, 1, false, 10, 10, 4, 0};
        GraphCurves::drawAnalysis(scene, *dataSet);
        doc.Title = QStringLiteral("\u00d8ster-\u00c5lund 7 \u271d (id 1)");
        doc.AxisTitleX = "Age (years)";
        doc.AxisTitleY = "Likelihood";
        doc.Font = QFont("Liberation Sans");
        doc.Font.setPointSizeF(10);
        ReportText::Record record{{"HAZARDFUNC", "Forensic"}};
        // The legend is built from the strokes in the scene and therefore has to follow the
        // drawing. The forensic hazard model in the record gives the entry "Corrected (forensic)"
        // that the SVG test looks for.
        doc.Legend = ReportText::legend(record, scene.Strokes);
    }
    // Declared before table because members are destroyed in reverse order: the table goes first,
    // and then the folder with its database file is removed.
    QTemporaryDir dir;
    SkeletonTable table;
    PlotScene scene;
    TPlotDocument doc;
};

TEST_F(SavedGraph, PngHasTheCurveColoursInsideThePlotArea)
{
    const QString file = dir.filePath("graph.png");
    PlotFile::save(scene, doc, file);
    // Converted to a fixed 32-bit format so that the pixel counts do not depend on how the PNG was
    // stored.
    const QImage image = QImage(file).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1500, 937));
    const QRect plot = PdfProbe::plotArea(image);
    ASSERT_GT(plot.width(), image.width() * 3 / 4);
    for (QRgb colour : {Fuchsia, Teal, Red, Black, Blue})
        EXPECT_GT(PdfProbe::countColour(image, plot, colour, 60), 100) << std::hex << colour;
    // The title, axis titles and legend are there: ink above and below the plot.
    EXPECT_GT(PdfProbe::countColour(image, QRect(0, 0, image.width(), plot.top()), Black, 100),
              100);
    EXPECT_GT(
        PdfProbe::countColour(image, QRect(0, plot.bottom() + 30, image.width(), 400), Black, 100),
        300);
}

TEST_F(SavedGraph, SvgIsLabelledVectorGraphics)
{
    // The upper-case extension checks that the format is chosen without regard to case.
    const QString file = dir.filePath("graph.SVG");
    PlotFile::save(scene, doc, file);
    const QString svg = readAll(file);
    // ">110<" finds the number as the text of an element and not inside a coordinate. "<polyline"
    // shows that curves are saved as vectors and not as an embedded picture.
    for (const char* s : {"\u00d8ster-\u00c5lund 7 \u271d (id 1)", "Age (years)", "Likelihood",
                          "Pubic symphysis", "Corrected (forensic)", ">110<", "<polyline"})
        EXPECT_TRUE(svg.contains(QString::fromUtf8(s))) << s;
    for (const char* colour : {"#ff00ff", "#008080", "#ff0000", "#0000ff"})
        EXPECT_TRUE(svg.contains(colour)) << colour;
}

TEST_F(SavedGraph, OtherExtensionsAndUnwritableFilesAreRefused)
{
    // An unsupported extension and a folder that does not exist raise the same exception type. The
    // check at the end makes sure the refused format leaves no file behind.
    EXPECT_THROW(PlotFile::save(scene, doc, dir.filePath("graph.jpg")), EInOutError);
    EXPECT_THROW(PlotFile::save(scene, doc, dir.filePath("missing/graph.png")), EInOutError);
    EXPECT_FALSE(QFile::exists(dir.filePath("graph.jpg")));
}

} // namespace
