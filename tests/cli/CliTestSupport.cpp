/*
 * Runs vetra-cli as a child process and turns its files and output into values a test can compare.
 * An import writes CSV text to in.csv in the temporary folder and returns the path of the database
 * it fills; an export runs the program again and feeds its output through parseTable.
 */
#include "CliTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace vetra {

namespace
{
// QCoreApplication keeps a reference to argc and the argv pointer, so both live as long as app and
// are defined before it.
int argc = 1;
char arg0[] = "cli_tests";
char* argv[] = {arg0, nullptr};
QCoreApplication app(argc, argv);
} // namespace

CliRun runCli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VETRA_BIN_DIR "/vetra-cli"), args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(' ').toStdString();
    CliRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString examplesDir()
{
    return QStringLiteral(VETRA_TEST_DATA_DIR "/examples");
}

QString readText(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return QString::fromUtf8(f.readAll());
}

void writeText(const QString& file, const QString& text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
    f.write(text.toUtf8());
}

CsvTable parseTable(const QString& csv)
{
    const std::vector<CsvRow> records = ParseCsv(csv.toStdString());
    CsvTable table;
    // Row 0 is the header. Empty input never enters the loop, so records[0] is not touched; a
    // short row gets null strings for its missing cells.
    for (size_t r = 1; r < records.size(); ++r) {
        std::map<QString, QString> row;
        for (size_t c = 0; c < records[0].Cells.size(); ++c)
            row[QString::fromStdString(records[0].Cells[c])] =
                c < records[r].Cells.size() ? QString::fromStdString(records[r].Cells[c])
                                            : QString();
        table.push_back(row);
    }
    return table;
}

QString CliFixture::importText(const QString& csv, const QString& name)
{
    writeText(path("in.csv"), csv);
    const CliRun r = runCli({"import", "--db", path(name), path("in.csv")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return path(name);
}

CsvTable CliFixture::exportTable(const QString& db)
{
    const CliRun r = runCli({"export", "--db", db});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return parseTable(r.out);
}

} // namespace vetra
