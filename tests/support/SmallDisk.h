#pragma once
// A small file system of its own for the full-disk tests: a tmpfs mounted on a
// folder (which needs root, as CI runs; elsewhere mount() says why not), filled
// until ENOSPC and given room again.

#include <QString>

namespace vetra {

class SmallDisk
{
public:
    // Mounts a tmpfs of mib MiB on folder (created if missing).
    SmallDisk(const QString& folder, int mib);
    ~SmallDisk(); // unmounts
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when mounted, otherwise why not.
    const QString& failure() const { return mFailure; }
    bool mounted() const { return mFailure.isEmpty(); }
    QString path(const QString& name) const;

    // Writes a filler file until the disk is full, then frees `room` bytes of
    // it again. False when that did not end in ENOSPC.
    bool fill(long long room = 0);
    // Removes the filler.
    bool makeRoom();

private:
    QString mFolder;
    QString mFailure;
};

} // namespace vetra
