// A database file as a damaged disk or a careless copy may leave it, copied
// into a new file by the command-line tool's own copy. A refusal that names
// the damage is expected; a copy that ends well must have copied every record
// the source holds.

#include "CliCommand.h"
#include "CopyCommand.h"
#include "EngineErrors.h"
#include "SkeletonTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace vetra;

namespace
{
QTemporaryDir* Dir = nullptr;

int RecordsIn(const QString& db)
{
    SkeletonTable table;
    table.setDatabase(db);
    table.setReadOnly(true);
    table.open();
    return table.recordCount();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Never destroyed: its end would run after the database connections' statics are gone.
    new QCoreApplication(*argc, *argv);
    Dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString source = Dir->filePath("source.db");
    const QString target = Dir->filePath("target.db");
    QFile::remove(target);
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    int status = -1;
    try {
        status = CopyCommand::run({"--from", source, "--to", target});
    } catch (const ETableError&) {
    } catch (const EInOutError&) {
    } catch (const UsageError&) {
    }
    if (status == ExitOk) {
        // Read again from the start: a source that reads whole gives every record.
        int copied = -1;
        int held = -2;
        try {
            copied = RecordsIn(target);
            held = RecordsIn(source);
        } catch (const ETableError&) {
        }
        if (copied != held)
            __builtin_trap();
    }
    return 0;
}
