// The save helper on a real folder: regular files are replaced whole, every
// other kind of path (device nodes made with mknod here, FIFOs, folders,
// sockets, planted symbolic links) is refused and left as it was, and no
// temporary file stays behind.

#include "SaveFile.h"
#include "EngineErrors.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace vetra
{

namespace
{

namespace fs = std::filesystem;

// Runs SaveFile and SavePathProblem against real files in a TempDir and checks both the message
// and what is left on disk. SaveError turns the outcome of a save into text, Entries lists the
// folder so that a leftover temporary shows up, and ModeOf reads type and permissions without
// following a link. The refusal test plants one kind of path per case and compares the folder
// before and after the save.
std::vector<std::string> Entries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so lists are comparable only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Success gives "(written)", so a single comparison covers both outcomes. Exceptions other than
// EInOutError pass through to the test.
std::string SaveError(const std::string& path, const std::string& bytes)
{
    try {
        SaveFile(path, bytes);
    } catch (const EInOutError& e) {
        return e.what();
    }
    return "(written)";
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {
    };
    // lstat describes a link itself, where stat would describe its target. If it fails, the check
    // is recorded and the zeroed structure gives mode 0.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

} // namespace

TEST(SaveFile, ReplacesARegularFileWholeAndKeepsItsPermissions)
{
    TempDir dir;
    const std::string path = dir.Write("out.txt", std::string(5000, 'o'));
    // 0640 differs from the 0644 that a new file gets under a umask of 022, so lost permissions
    // can be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    SaveFile(path, "new");
    EXPECT_EQ(TempDir::Read(path), "new");
    EXPECT_EQ(ModeOf(path) & 07777, mode_t(0640));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
}

TEST(SaveFile, CreatesANewFileWithTheUmasksPermissions)
{
    TempDir dir;
    // The umask belongs to the whole process, so the old one is put back after the save. With 022
    // a new file gets 0666 less 022, which is 0644.
    const mode_t mask = ::umask(022);
    SaveFile(dir.File("new.csv"), "a,b\n");
    ::umask(mask);
    EXPECT_EQ(TempDir::Read(dir.File("new.csv")), "a,b\n");
    EXPECT_EQ(ModeOf(dir.File("new.csv")) & 07777, mode_t(0644));
    EXPECT_EQ(SavePathProblem(dir.File("new.csv")), "");
    EXPECT_EQ(SavePathProblem(dir.File("absent.csv")), "");
}

// A name of the longest a file system takes (255 bytes, here three-byte characters)
// is written: the temporary beside it must not need a longer one.
TEST(SaveFile, TakesANameOfTheLongestLength)
{
    TempDir dir;
    std::string name;
    // Stops at 83 characters, 249 bytes, and the extension makes 253. A temporary named by adding
    // more than two bytes to this name would pass 255.
    while (name.size() + 3 <= 251)
        name += "\xe4\xb8\xad"; // U+4E2D
    name += ".csv";
    ASSERT_LE(name.size(), 255u);
    EXPECT_EQ(SaveError(dir.File(name), "a,b\n"), "(written)");
    EXPECT_EQ(TempDir::Read(dir.File(name)), "a,b\n");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{name});
}

// Each case plants something at the target; the save is refused with the
// kind named, the thing stays as it was, and the folder holds nothing new.
struct PlantedCase {
    const char* name;
    // Gets the folder as well as the target, so that a link case can put the file or folder it
    // points to beside the link.
    std::function<void(const TempDir&, const std::string& target)> plant;
    // The end of the message, shared by SaveFile and SavePathProblem, which word the beginning
    // differently.
    std::string kind;
};

TEST(SaveFile, RefusesEverythingButARegularFile)
{
    const std::vector<PlantedCase> cases = {
        {"character device (a copy of /dev/null)",
         [](const TempDir&, const std::string& t) {
             ASSERT_EQ(::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod";
         },
         "a device, not a regular file"},
        {"character device (a copy of /dev/full)",
         [](const TempDir&, const std::string& t) {
             // Writes to this device fail with ENOSPC, so the expected message shows a refusal by
             // kind and not a failed write.
             ASSERT_EQ(::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "mknod";
         },
         "a device, not a regular file"},
        {"FIFO",
         [](const TempDir&, const std::string& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0666), 0); },
         "a FIFO, not a regular file"},
        {"folder", [](const TempDir&, const std::string& t) { fs::create_directory(t); },
         "a folder"},
        {"socket",
         [](const TempDir&, const std::string& t) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Strictly less, because copy adds no terminating zero and the last byte must stay
             // the zero from the initialisation.
             ASSERT_LT(t.size(), sizeof address.sun_path);
             t.copy(address.sun_path, t.size());
             // bind creates the entry in the folder, and it remains after the descriptor is
             // closed.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "a socket, not a regular file"},
        {"link to a file of someone else's",
         [](const TempDir& d, const std::string& t) {
             d.Write("victim.txt", "precious");
             fs::create_symlink(d.File("victim.txt"), t);
         },
         "a symbolic link; Vetra does not write through links"},
        {"link to nowhere",
         [](const TempDir& d, const std::string& t) {
             // The target does not exist. An open that followed the link could create it, which
             // the check at the end of the loop would find.
             fs::create_symlink(d.File("would-be-created.txt"), t);
         },
         "a symbolic link; Vetra does not write through links"},
        {"link to a folder",
         [](const TempDir& d, const std::string& t) {
             fs::create_directory(d.File("sub"));
             fs::create_symlink(d.File("sub"), t);
         },
         "a symbolic link; Vetra does not write through links"},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A short folder name: a socket's path has about a hundred bytes.
        const std::string target = dir.File("1.pdf");
        c.plant(dir, target);
        // Taken after planting, so it includes the planted things and any difference comes from
        // the save.
        const auto before = Entries(dir);
        const mode_t mode = ModeOf(target);
        EXPECT_EQ(SaveError(target, "%PDF-1.4"), "Cannot write " + target + ": it is " + c.kind);
        EXPECT_EQ(SavePathProblem(target), target + " is " + c.kind);
        EXPECT_EQ(Entries(dir), before);
        // The mode holds the type bits too, so a device or link replaced by a regular file would
        // show here.
        EXPECT_EQ(ModeOf(target), mode);
        if (fs::exists(dir.File("victim.txt"))) {
            EXPECT_EQ(TempDir::Read(dir.File("victim.txt")), "precious");
        }
        EXPECT_FALSE(fs::exists(dir.File("would-be-created.txt")));
    }
}

TEST(SaveFile, AFolderThatTakesNoFileIsNamedAndLeavesNothing)
{
    TempDir dir;
    const std::string path = dir.File("missing/out.txt");
    try {
        // The third argument is the wording for the file in the message.
        SaveFile(path, "x", "the report file");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create the report file " + path + ": No such file or directory");
        EXPECT_EQ(e.ErrorCode, ENOENT);
    }
    EXPECT_EQ(SaveError("", "x"), "Cannot write : no file name given");
    // A trailing slash leaves no file name. The folder sub does not exist either, yet the missing
    // name is what gets reported.
    EXPECT_EQ(SaveError(dir.File("sub/"), "x"),
              "Cannot write " + dir.File("sub/") + ": no file name given");
    // The missing folder must not have been created along the way.
    EXPECT_TRUE(Entries(dir).empty());
}

} // namespace vetra
