#include "SaveFile.h"

#include "EngineErrors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vetra
{

namespace
{

std::string kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link; Vetra does not write through links";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

[[noreturn]] void fail(const char* verb, const std::string& what, const std::string& path,
                       const std::string& reason, int code)
{
    throw EInOutError(verb + (what.empty() ? "" : " " + what) + " " + path + ": " + reason, code);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of bytes to fd; 0 or the errno of the failure.
int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

// A new, hidden file beside path (the rename then stays on one file system),
// created as a file of the user's with the umask's permissions; its
// descriptor, or -1 with errno set.
int createTemporary(const std::string& path, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    // A name takes at most 255 bytes: the target's may use them all, so the
    // temporary keeps only the start of it (room for the dot and the suffix).
    constexpr std::size_t KeptBytes = 255 - 40;
    const std::string stem = folderOf(path) + "/." + baseOf(path).substr(0, KeptBytes) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%ld.%x.tmp", long(::getpid()),
                      seed ^ (counter.fetch_add(1) * 2654435761u));
        temporary = stem + suffix;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

std::string SavePathProblem(const std::string& path)
{
    if (path.empty())
        return "no file name given";
    if (path.back() == '/')
        return path + " names a folder, not a file";
    struct stat st {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : path + ": " + std::strerror(errno);
    if (S_ISREG(st.st_mode))
        return {};
    return path + " is " + kindOf(st.st_mode);
}

void SaveFile(const std::string& path, std::string_view bytes, const std::string& what)
{
    if (path.empty() || path.back() == '/')
        fail("Cannot write", what, path, "no file name given", EINVAL);
    struct stat st {
    };
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    std::string temporary;
    if (!exists && errno != ENOENT)
        fail("Cannot write", what, path, std::strerror(errno), errno);
    if (exists && !S_ISREG(st.st_mode))
        fail("Cannot write", what, path, "it is " + kindOf(st.st_mode),
             S_ISDIR(st.st_mode) ? EISDIR : EPERM);

    const int fd = createTemporary(path, temporary);
    if (fd < 0) {
        const int code = errno;
        fail("Cannot create", what, path, std::strerror(code), code);
    }
    int code = writeAll(fd, bytes);
    // A replaced file keeps its permissions; a new one has those of open() and the umask.
    if (code == 0 && exists && ::fchmod(fd, st.st_mode & 07777) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    // rename() replaces a link or a file put there meanwhile by its name; it
    // never writes through it.
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        fail("Cannot write", what, path, std::strerror(code), code);
    }
}

} // namespace vetra
