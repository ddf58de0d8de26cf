#pragma once
// The debug log: an empty file created (or emptied) at start-up and kept open
// for the run. Nothing writes to it, so it exists only when asked for: the
// environment variable VETRA_DEBUG_LOG names its folder.

#include <QString>
#include <memory>

class QFile;

namespace vetra {

class DebugMode
{
public:
    static QString fileName(); // "TADebug.log"
    // The folder VETRA_DEBUG_LOG names, or empty when no log is wanted.
    static QString requestedDir();
    // Creates or empties the log in dir; throws EInOutError when it cannot.
    static void open(const QString& dir);
    static void close();

private:
    static std::unique_ptr<QFile> mLog;
};

} // namespace vetra
