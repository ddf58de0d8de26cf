// A CSV file as a spreadsheet may export it, imported into a database in a
// temporary folder by the command-line tool's own import. Refusals naming line
// and column are expected; anything else ends the run.

#include "CliCommand.h"
#include "EngineErrors.h"
#include "ImportCommand.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace vetra;

namespace
{
QTemporaryDir* Dir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Never destroyed: its end would run after the database connections' statics are gone.
    new QCoreApplication(*argc, *argv);
    Dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString csv = Dir->filePath("input.csv");
    const QString db = Dir->filePath("TAData.db");
    {
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        ImportCommand::run({"--db", db, csv});
    } catch (const ETableError&) {
    } catch (const UsageError&) {
    }
    // Successful imports accumulate; start again once the file has grown.
    if (QFileInfo(db).size() > 4 * 1024 * 1024)
        QFile::remove(db);
    return 0;
}
