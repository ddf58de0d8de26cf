#pragma once
// The debug log: one empty file beside the program, created (or emptied) at
// start-up and kept open for the run. Nothing writes to it.

#include <QString>
#include <memory>

class QFile;

class DebugMode
{
public:
    static QString fileName(); // "TADebug.log"
    // Creates or empties the log in dir; throws EInOutError when it cannot.
    static void open(const QString& dir);
    static void close();

private:
    static std::unique_ptr<QFile> log;
};
