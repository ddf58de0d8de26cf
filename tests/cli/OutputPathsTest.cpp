// Every file vetra-cli writes goes through the save helper: a device node
// (made with mknod in the test's folder, never the real /dev), a FIFO or a
// symbolic link planted where an output goes is refused by name, stays as it
// was, and the file a link points to is never written.

#include "CliTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gmock/gmock.h>

namespace vetra
{

using ::testing::HasSubstr;

namespace
{

const QString Records =
    "SKELETON_NAME,SEX,RACE,HAZARDFUNC,DATA_CRA_PTERICA_LOW,DATA_CRA_SANGITAL_LOW\n"
    "One,Male,White,Forensic,3,4\n"
    "Two,Female,White,Forensic,2,3\n";

enum class Plant { DeviceNull, DeviceFull, Fifo, LinkToVictim };

const char* kindText(Plant plant)
{
    switch (plant) {
    case Plant::DeviceNull:
    case Plant::DeviceFull:
        return "a device, not a regular file";
    case Plant::Fifo:
        return "a FIFO, not a regular file";
    case Plant::LinkToVictim:
        break;
    }
    return "a symbolic link; Vetra does not write through links";
}

struct OutputCase {
    const char* name;
    QString planted; // relative to the test folder
    Plant plant;
    // The command line, given the database and the test folder.
    std::function<QStringList(const QString& db, const QString& dir)> args;
};

} // namespace

class OutputPaths : public CliFixture
{
protected:
    // Plants kind at file; a link points to victim.txt in folder.
    static void plant(const QString& file, Plant kind, const QString& folder)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QByteArray name = QFile::encodeName(file);
        switch (kind) {
        case Plant::DeviceNull:
            ASSERT_EQ(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod";
            break;
        case Plant::DeviceFull:
            ASSERT_EQ(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)), 0) << "mknod";
            break;
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
            break;
        case Plant::LinkToVictim:
            writeText(folder + "/victim.txt", "precious");
            ASSERT_TRUE(QFile::link(folder + "/victim.txt", file));
            break;
        }
    }
    static mode_t modeOf(const QString& file)
    {
        struct stat st {
        };
        EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        return st.st_mode & S_IFMT;
    }
};

TEST_F(OutputPaths, APlantedDeviceFifoOrLinkIsRefusedAndLeftAsItWas)
{
    const QString params = examplesDir() + "/Parameters.dat";
    const QString model = QStringLiteral(VETRA_TEST_DATA_DIR "/calib/small-model.dat");
    const std::vector<OutputCase> cases = {
        {"report --out a copy of /dev/null", "null.pdf", Plant::DeviceNull,
         [&](const QString& db, const QString& d) {
             return QStringList{"report",   "--db", db,      "--id",         "1",
                                "--params", params, "--out", d + "/null.pdf"};
         }},
        {"report --out a copy of /dev/full", "full.pdf", Plant::DeviceFull,
         [&](const QString& db, const QString& d) {
             return QStringList{"report",   "--db", db,      "--id",         "1",
                                "--params", params, "--out", d + "/full.pdf"};
         }},
        {"report --out a link", "linked.pdf", Plant::LinkToVictim,
         [&](const QString& db, const QString& d) {
             return QStringList{"report",   "--db", db,      "--id",           "1",
                                "--params", params, "--out", d + "/linked.pdf"};
         }},
        {"analyse --pdf-dir with 1.pdf a device", "pdfs/1.pdf", Plant::DeviceNull,
         [&](const QString& db, const QString& d) {
             return QStringList{"analyse", "--db",      db,         "--params",
                                params,    "--pdf-dir", d + "/pdfs"};
         }},
        {"analyse --pdf-dir with 1.pdf a link", "pdfs/1.pdf", Plant::LinkToVictim,
         [&](const QString& db, const QString& d) {
             return QStringList{"analyse", "--db",      db,         "--params",
                                params,    "--pdf-dir", d + "/pdfs"};
         }},
        {"analyse --report-dir with 1.txt a link", "reports/1.txt", Plant::LinkToVictim,
         [&](const QString& db, const QString& d) {
             return QStringList{"analyse",      "--db",        db, "--params", params,
                                "--report-dir", d + "/reports"};
         }},
        {"analyse --report-dir with 1.txt a FIFO", "reports/1.txt", Plant::Fifo,
         [&](const QString& db, const QString& d) {
             return QStringList{"analyse",      "--db",        db, "--params", params,
                                "--report-dir", d + "/reports"};
         }},
        {"analyse --report a link", "TATree.txt", Plant::LinkToVictim,
         [&](const QString& db, const QString& d) {
             return QStringList{"analyse",  "--db",           db, "--params", params,
                                "--report", d + "/TATree.txt"};
         }},
        {"simulate --out a device", "sample.csv", Plant::DeviceNull,
         [&](const QString&, const QString& d) {
             return QStringList{"simulate", "--params",       model, "--n", "20", "--seed", "3",
                                "--out",    d + "/sample.csv"};
         }},
        {"fit --out a link", "fitted.dat", Plant::LinkToVictim,
         [&](const QString&, const QString& d) {
             return QStringList{"fit", "--reference", d + "/reference.csv", "--template",
                                model, "--out",       d + "/fitted.dat"};
         }},
        {"validate --plot a link", "plot.svg", Plant::LinkToVictim,
         [&](const QString&, const QString& d) {
             return QStringList{"validate",           "--params", model,          "--sample",
                                d + "/reference.csv", "--plot",   d + "/plot.svg"};
         }},
        {"validate --plot a device", "plot.png", Plant::DeviceFull,
         [&](const QString&, const QString& d) {
             return QStringList{"validate",           "--params", model,          "--sample",
                                d + "/reference.csv", "--plot",   d + "/plot.png"};
         }},
        {"demography with summary.json a link", "demo/summary.json", Plant::LinkToVictim,
         [&](const QString& db, const QString& d) {
             return QStringList{"demography", "--db",     db,      "--params", params,
                                "--model",    "gompertz", "--out", d + "/demo"};
         }},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString d = scratch.path();
        writeText(d + "/in.csv", Records);
        const QString db = d + "/t.db";
        ASSERT_EQ(runCli({"import", "--db", db, d + "/in.csv"}).status, 0);
        ASSERT_EQ(runCli({"simulate", "--params", model, "--n", "300", "--seed", "5", "--out",
                          d + "/reference.csv"})
                      .status,
                  0);
        const QString target = d + "/" + c.planted;
        plant(target, c.plant, d);
        const mode_t before = modeOf(target);

        const CliRun r = runCli(c.args(db, d));
        EXPECT_NE(r.status, 0) << r.err.toStdString();
        EXPECT_THAT(r.err.toStdString(), HasSubstr(target.toStdString()));
        EXPECT_THAT(r.err.toStdString(), HasSubstr(kindText(c.plant)));
        EXPECT_EQ(modeOf(target), before);
        if (c.plant == Plant::LinkToVictim) {
            EXPECT_EQ(readText(d + "/victim.txt"), "precious");
            EXPECT_EQ(QFileInfo(target).symLinkTarget(), d + "/victim.txt");
        }
    }
}

// A case report that cannot be written fails its record; the others are written.
TEST_F(OutputPaths, TheOtherRecordsOfAPdfFolderAreStillWritten)
{
    const QString db = importText(Records);
    plant(path("pdfs/1.pdf"), Plant::DeviceNull, dir.path());
    const CliRun r = runCli({"analyse", "--db", db, "--params", examplesDir() + "/Parameters.dat",
                             "--pdf-dir", path("pdfs")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(QFileInfo(path("pdfs/2.pdf")).isFile());
    EXPECT_EQ(readText(path("pdfs/2.pdf")).left(5), "%PDF-");
    EXPECT_EQ(QDir(path("pdfs")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({"1.pdf", "2.pdf"}));
}

// Case reports are named by id: a second database's run into the same folder
// would replace the first one's, so it is refused unless --overwrite is given.
TEST_F(OutputPaths, CaseReportsAlreadyInTheFolderAreReplacedOnlyWhenAsked)
{
    const QString params = examplesDir() + "/Parameters.dat";
    const QString first = importText(Records);
    ASSERT_EQ(
        runCli({"analyse", "--db", first, "--params", params, "--pdf-dir", path("pdfs")}).status,
        0);
    const QString before = readText(path("pdfs/1.pdf"));
    const CliRun again =
        runCli({"analyse", "--db", first, "--params", params, "--pdf-dir", path("pdfs")});
    EXPECT_EQ(again.status, 2);
    EXPECT_THAT(again.err.toStdString(),
                HasSubstr("already holds 2 of the case reports this run would write (1.pdf, "
                          "2.pdf); give --overwrite to replace them"));
    EXPECT_EQ(readText(path("pdfs/1.pdf")), before);
    const CliRun replaced = runCli(
        {"analyse", "--db", first, "--params", params, "--pdf-dir", path("pdfs"), "--overwrite"});
    EXPECT_EQ(replaced.status, 0) << replaced.err.toStdString();
}

} // namespace vetra
