#include "ParameterFileCache.h"

#include <algorithm>
#include <ctime>

namespace vetra {

namespace
{

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
           a.st_mode == b.st_mode;
}

// Changed more than a second before now: a later change gets other times.
bool Settled(const struct stat& s)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const time_t changed = std::max(s.st_mtim.tv_sec, s.st_ctim.tv_sec);
    return changed + 1 < now.tv_sec;
}

} // namespace

std::shared_ptr<ParameterFileImage> ParameterFileCache::Image()
{
    struct stat now {
    };
    if (::stat(FileName.c_str(), &now) != 0) {
        Current.reset();
        return nullptr;
    }
    if (Current && Settled && SameFile(now, Stamp))
        return Current;
    Current.reset();
    // A file that changes while it is read is left to the set-up.
    std::string bytes;
    struct stat after {
    };
    if (!ParameterFileImage::ReadBytes(FileName, bytes) || ::stat(FileName.c_str(), &after) != 0 ||
        !SameFile(now, after))
        return nullptr;
    Stamp = now;
    Settled = vetra::Settled(now);
    Current = std::make_shared<ParameterFileImage>(std::move(bytes));
    return Current;
}

} // namespace vetra
