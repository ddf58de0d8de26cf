// Where the database, the report and the parameter file live, on real folders:
// a writable and a read-only program folder, with and without XDG_DATA_HOME.

#include "ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace vetra
{

namespace
{

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    // A missing value unsets the variable, which differs from an empty one: the cases
    // readonly_xdg_unset and readonly_xdg_empty pass std::nullopt and "" through here.
    ScopedEnv(const char* name, const std::optional<QString>& value) : FName(name)
    {
        // Read before the change below. A variable that was not set leaves FOld empty, so the
        // destructor unsets it again instead of leaving an empty string.
        if (qEnvironmentVariableIsSet(name))
            FOld = qEnvironmentVariable(name);
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (FOld)
            qputenv(FName, FOld->toLocal8Bit());
        else
            qunsetenv(FName);
    }

private:
    // Holds the pointer, not a copy, so the name must outlive the object; the tests pass string
    // literals.
    const char* FName;
    std::optional<QString> FOld;
};

// An installation in a temporary root: <root>/usr/bin for the programs,
// <root>/usr/share/vetra for the shared files, a home and an XDG data folder.
class ProgramFilesTest : public ::testing::Test
{
protected:
    // The XDG folder is left out on purpose, since DatabaseAndReportFolder checks that locating
    // does not create it. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(bin()));
        ASSERT_TRUE(QDir().mkpath(share()));
        ASSERT_TRUE(QDir().mkpath(home()));
    }
    // Runs before root is destroyed, also after a failed assertion. Deleting a file needs write
    // permission on its folder, so a read-only bin() would keep the temporary tree from being
    // removed.
    void TearDown() override { makeReadOnly(false); }

    QString bin() const { return root.filePath("usr/bin"); }
    QString share() const { return root.filePath("usr/share/vetra"); }
    QString home() const { return root.filePath("home"); }
    QString xdg() const { return root.filePath("xdg"); }

    // Read and execute stay on in both modes, so files in bin() can still be found. Whatever a
    // test wants there must be put before the folder is made read-only.
    void makeReadOnly(bool readOnly)
    {
        QFile::setPermissions(bin(), readOnly
                                         ? QFile::ReadOwner | QFile::ExeOwner
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Makes missing parent folders first. A failed assertion leaves this function but not the
    // calling test, which runs on with the failure recorded. The file is closed when f goes out of
    // scope.
    static void put(const QString& file, const QByteArray& text = "0.11\n")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir root;
};

struct FolderCase {
    const char* name;
    bool readOnly;
    std::optional<QString> xdg; // "@" stands for the fixture's absolute XDG folder
    const char* expectedData;   // "bin", "xdg" or "home"
};

// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter interface is added to the folder fixture, so a case runs against its own temporary
// installation.
class DataFolderTest : public ProgramFilesTest, public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P(DataFolderTest, DatabaseAndReportFolder)
{
    const FolderCase& c = GetParam();
    ScopedEnv h("HOME", home());
    // The fixture's path is not known when the case table is built, so "@" is replaced here. Other
    // values pass unchanged: "rel/data" stays relative and std::nullopt unsets the variable.
    ScopedEnv x("XDG_DATA_HOME", c.xdg && *c.xdg == "@" ? std::optional<QString>(xdg()) : c.xdg);
    put(bin() + "/Parameters.dat");
    makeReadOnly(c.readOnly);

    const ProgramFiles files = ProgramFiles::locate(bin());
    // For readonly_xdg_relative this gives <root>/home/.local/share/vetra/, because a relative
    // XDG_DATA_HOME counts as not set.
    const QString expected = QString(c.expectedData) == "bin"   ? bin() + '/'
                             : QString(c.expectedData) == "xdg" ? xdg() + "/vetra/"
                                                                : home() + "/.local/share/vetra/";
    EXPECT_EQ(files.programFolder, bin() + '/');
    EXPECT_EQ(files.dataFolder, expected);
    EXPECT_EQ(files.besideProgram, !c.readOnly);
    // Holds for read-only folders too: the parameter file is read from beside the program even
    // when the data folder lies elsewhere.
    EXPECT_EQ(files.parameterFile, bin() + "/Parameters.dat");
    // Locating makes nothing.
    EXPECT_FALSE(QFileInfo::exists(xdg()));
    EXPECT_FALSE(QFileInfo::exists(home() + "/.local"));
}

// The lambda's results become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderTest,
    ::testing::Values(FolderCase{"writable_xdg_set", false, QString("@"), "bin"},
                      FolderCase{"writable_xdg_unset", false, std::nullopt, "bin"},
                      FolderCase{"readonly_xdg_set", true, QString("@"), "xdg"},
                      FolderCase{"readonly_xdg_unset", true, std::nullopt, "home"},
                      FolderCase{"readonly_xdg_empty", true, QString(""), "home"},
                      FolderCase{"readonly_xdg_relative", true, QString("rel/data"), "home"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookupCase {
    const char* name;
    // These say where a Parameters.dat is written before the lookup; several may be true, and
    // expected tells which one wins.
    bool besideProgram, inUserFolder, inSite, inShare;
    const char* expected; // "bin", "user", "site" or "share"
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParameterLookupTest : public ProgramFilesTest,
                            public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(ParameterLookupTest, FirstFoundInOrder)
{
    const LookupCase& c = GetParam();
    ScopedEnv h("HOME", home());
    ScopedEnv x("XDG_DATA_HOME", xdg());
    const QString user = xdg() + "/vetra/Parameters.dat";
    // The installation's settings: <root>/etc/vetra beside <root>/usr.
    const QString site = root.filePath("etc/vetra/Parameters.dat");
    if (c.besideProgram)
        put(bin() + "/Parameters.dat");
    if (c.inUserFolder)
        put(user, "0.11 the user's own\n");
    if (c.inSite)
        put(site, "0.11 the lab's own\n");
    if (c.inShare)
        put(share() + "/Parameters.dat");
    // Comes after the files are put, as bin() must be writable until then. With a writable program
    // folder the later places would not be looked at.
    makeReadOnly(true);

    const ProgramFiles files = ProgramFiles::locate(bin());
    QString expected = QString(c.expected) == "bin"    ? bin() + "/Parameters.dat"
                       : QString(c.expected) == "user" ? user
                       : QString(c.expected) == "site" ? site
                                                       : share() + "/Parameters.dat";
    // The system's own places are found on a machine with Vetra installed.
    const QString etc = "/etc/vetra/Parameters.dat";
    const QString system = "/usr/share/vetra/Parameters.dat";
    // The real /etc file ranks behind the site's but ahead of the share folder. With one on the
    // machine, shipped_in_share expects that file and not the one under <root>/usr/share/vetra.
    if (!c.besideProgram && !c.inUserFolder && !c.inSite && QFileInfo::exists(etc))
        expected = etc;
    else if (!c.besideProgram && !c.inUserFolder && !c.inSite && !c.inShare &&
             QFileInfo::exists(system))
        expected = system;
    EXPECT_EQ(files.parameterFile, expected);
    // The lookup can show just the first file present, so the whole order is compared here,
    // whether or not the files exist.
    EXPECT_EQ(parameterFileCandidates(bin()),
              QStringList({bin() + "/Parameters.dat", user, site, etc, share() + "/Parameters.dat",
                           system}));
}

// From one case to the next the previous winner is taken away, so the next place in the order has
// to show itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterLookupTest,
    ::testing::Values(LookupCase{"beside_program_first", true, true, true, true, "bin"},
                      LookupCase{"users_own_before_site", false, true, true, true, "user"},
                      LookupCase{"site_before_shipped", false, false, true, true, "site"},
                      LookupCase{"shipped_in_share", false, false, false, true, "share"},
                      // Nothing found: the first place is named in the error that follows.
                      LookupCase{"none_names_beside_program", false, false, false, false, "bin"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SiteCase {
    const char* name;
    const char* programFolder;
    const char* expected;
};

void PrintTo(const SiteCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no temporary installation, as the cases compare paths and create nothing.
class SiteFolderTest : public ::testing::TestWithParam<SiteCase>
{
};

TEST_P(SiteFolderTest, SettingsOfTheInstallation)
{
    EXPECT_EQ(siteFolder(GetParam().programFolder), QString(GetParam().expected));
}

// The last folder is replaced by etc/vetra/, and a parent named usr is dropped as well:
// /tmp/root/usr/bin gives /tmp/root/etc/vetra/, while /usr/local/bin keeps its parent and gives
// /usr/local/etc/vetra/.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteFolderTest,
    ::testing::Values(SiteCase{"usr_bin", "/usr/bin", "/etc/vetra/"},
                      SiteCase{"usr_bin_with_separator", "/usr/bin/", "/etc/vetra/"},
                      SiteCase{"unpacked_root", "/tmp/root/usr/bin", "/tmp/root/etc/vetra/"},
                      SiteCase{"usr_local", "/usr/local/bin", "/usr/local/etc/vetra/"},
                      SiteCase{"opt", "/opt/vetra/bin", "/opt/vetra/etc/vetra/"}),
    [](const auto& info) { return std::string(info.param.name); });

// No file is put beside the program, yet that path is still the answer, although both the user's
// folder and the share folder hold one.
TEST_F(ProgramFilesTest, WritableProgramFolderReadsOnlyItsOwnParameterFile)
{
    ScopedEnv h("HOME", home());
    ScopedEnv x("XDG_DATA_HOME", xdg());
    put(xdg() + "/vetra/Parameters.dat");
    put(share() + "/Parameters.dat");
    EXPECT_EQ(ProgramFiles::locate(bin()).parameterFile, bin() + "/Parameters.dat");
}

TEST_F(ProgramFilesTest, DataFolderIsMadeForTheUserAlone)
{
    ScopedEnv h("HOME", home());
    ScopedEnv x("XDG_DATA_HOME", std::nullopt);
    makeReadOnly(true);
    const ProgramFiles files = ProgramFiles::locate(bin());
    // Neither .local nor share exists under the home folder yet, so the parents have to be made as
    // well.
    files.makeDataFolder();
    const QFileInfo made(files.dataFolder);
    ASSERT_TRUE(made.isDir());
    // Masks out the owner's bits; what remains must be empty, so group and others have no access
    // at all.
    EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // Once there, it is left as it is, with what it holds.
    put(files.dataFolder + "Parameters.dat", "mine\n");
    files.makeDataFolder();
    QFile kept(files.dataFolder + "Parameters.dat");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine\n"));
}

TEST_F(ProgramFilesTest, DataFolderThatCannotBeMadeIsNamed)
{
    ScopedEnv h("HOME", home());
    // A file where the data folder's parent should be.
    put(root.filePath("blocked"));
    // A folder cannot be made below a regular file, whatever the permissions, so making
    // blocked/vetra has to fail.
    ScopedEnv x("XDG_DATA_HOME", root.filePath("blocked"));
    makeReadOnly(true);
    const ProgramFiles files = ProgramFiles::locate(bin());
    try {
        files.makeDataFolder();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The path is searched without a closing separator, so the message may write the folder
        // either way.
        EXPECT_NE(std::string(e.what()).find(root.filePath("blocked/vetra").toStdString()),
                  std::string::npos)
            << e.what();
    }
}

// /usr/bin is writable for root, but an installed program never writes there.
TEST_F(ProgramFilesTest, ProgramInUsrUsesTheUsersDataFolderEvenForRoot)
{
    ScopedEnv h("HOME", home());
    ScopedEnv x("XDG_DATA_HOME", xdg());
    // The machine's real /usr/bin is passed, but the test just asks for paths and writes nothing
    // there.
    const ProgramFiles files = ProgramFiles::locate("/usr/bin");
    EXPECT_FALSE(files.besideProgram);
    EXPECT_EQ(files.dataFolder, xdg() + "/vetra/");
    EXPECT_TRUE(isSystemFolder("/usr"));
    EXPECT_TRUE(isSystemFolder("/usr/local/bin"));
    // Shares its first letters with /usr but is another folder, so a plain prefix comparison would
    // get this wrong.
    EXPECT_FALSE(isSystemFolder("/usrlocal"));
    // This path ends in usr/bin but starts at the temporary root; /usr counts only at the start of
    // the path.
    EXPECT_FALSE(isSystemFolder(bin()));
}

TEST_F(ProgramFilesTest, MissingProgramFolderIsNotWritable)
{
    EXPECT_FALSE(folderIsWritable(root.filePath("missing")));
    EXPECT_TRUE(folderIsWritable(bin()));
    makeReadOnly(true);
    EXPECT_FALSE(folderIsWritable(bin()));
}

} // namespace

} // namespace vetra
