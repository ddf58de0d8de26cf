/*
 * Keeps one log file open through a static pointer that open fills and close empties.
 */
#include "DebugMode.h"

#include "EngineErrors.h"

#include <QDir>
#include <QFile>

namespace vetra
{

std::unique_ptr<QFile> DebugMode::mLog;

QString DebugMode::fileName()
{
    return QStringLiteral("TADebug.log");
}

QString DebugMode::requestedDir()
{
    return qEnvironmentVariable("VETRA_DEBUG_LOG");
}

void DebugMode::open(const QString& dir)
{
    auto file = std::make_unique<QFile>(QDir(dir).filePath(fileName()));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("Cannot create %1: %2")
                              .arg(QDir::toNativeSeparators(file->fileName()), file->errorString())
                              .toStdString(),
                          static_cast<int>(file->error()));
    // Only a file that opened gets here, so a failed open leaves an earlier log in place.
    mLog = std::move(file);
}

void DebugMode::close()
{
    // Destroying the QFile closes it; nothing happens when none is open.
    mLog.reset();
}

} // namespace vetra
