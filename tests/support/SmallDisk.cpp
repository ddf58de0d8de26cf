/*
 * Gives a test a disk of limited size that it can run full and free again. The constructor records
 * a failed step as text in mFailure, and the destructor unmounts only when that text is empty.
 * fill() and makeRoom() share one file, so the second removes what the first wrote.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace vetra {

SmallDisk::SmallDisk(const QString& folder, int mib) : mFolder(folder)
{
    if (!QDir().mkpath(folder)) {
        mFailure = QStringLiteral("cannot make the folder %1").arg(folder);
        return;
    }
    const QByteArray options = QStringLiteral("size=%1m,mode=0700").arg(mib).toLatin1();
    if (::mount("vetra-test", folder.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0)
        mFailure = QStringLiteral("cannot mount a small tmpfs here (%1); the full-disk tests need root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH lets the unmount go through even while a file on the disk is still open.
    if (mounted())
        ::umount2(mFolder.toLocal8Bit().constData(), MNT_DETACH);
}

QString SmallDisk::path(const QString& name) const
{
    return QDir(mFolder).filePath(name);
}

bool SmallDisk::fill(long long room)
{
    const int fd = ::open(path("filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'x');
    off_t size = 0;
    int error = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0) {
            error = errno;
            break;
        }
        size += n;
    }
    // size counts the bytes accepted, a partial last block included. With 1048576 written, room
    // 4096 leaves 1044480; max() stops a larger room at length 0.
    const bool ok = error == ENOSPC && ::ftruncate(fd, std::max<off_t>(0, size - room)) == 0;
    ::close(fd);
    return ok;
}

bool SmallDisk::makeRoom()
{
    return QFile::remove(path("filler"));
}

} // namespace vetra
