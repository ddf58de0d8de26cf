#pragma once
// A parameter file read once for a batch of records, and read again whenever
// it has changed since (another size, times, mode or inode): a record set up
// from it gets what a fresh read of the file gives. A file changed within the
// last second is read for every record: the file times are too coarse to
// tell a second change in the same tick from none.

#include "ParameterFileImage.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace vetra {

class ParameterFileCache
{
public:
    explicit ParameterFileCache(std::string fileName) : FileName(std::move(fileName)) {}

    // The file as it is now; null when it cannot be looked at or read, so
    // that the set-up reads it itself and meets the same failure. An image
    // stays whole while a record set up from it holds it, though the file
    // has changed since.
    std::shared_ptr<ParameterFileImage> Image();

private:
    std::string FileName;
    struct stat Stamp {
    };
    std::shared_ptr<ParameterFileImage> Current;
    bool Settled = false; // Current may serve the next record while Stamp holds
};

} // namespace vetra
