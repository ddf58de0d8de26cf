/*
 * Turns a command's arguments into checked options and holds the checks and output helpers that
 * commands call before and during their work. A command registers its options on a CliOptions,
 * calls parse, and reads values only when that returned true. Wrong input leaves as a UsageError,
 * whether found by the option parser or by the file, database, format and memory checks. Tables go
 * to stdout byte for byte, while messages go to stderr with control characters escaped.
 */
#include "CliCommand.h"

#include "Csv.h"
#include "Json.h"

#include "DatabaseLocation.h"
#include "EngineErrors.h"
#include "ProgramFiles.h"
#include "ShownText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace vetra
{

CliOptions::CliOptions(const QString& command, const QString& help) : FCommand(command), FHelp(help)
{
    // Makes -append mean the same as --append instead of a cluster of one-letter options.
    FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    FParser.addOption(QCommandLineOption(QStringList{"h", "help"}));
}

void CliOptions::addValueOption(const QString& name, const QString& valueName)
{
    FParser.addOption(QCommandLineOption(name, QString(), valueName));
}

void CliOptions::addFlagOption(const QString& name)
{
    FParser.addOption(QCommandLineOption(name));
}

bool CliOptions::parse(const QStringList& args, int positionalCount)
{
    // QCommandLineParser takes the first list entry as the program name, so one is put in front;
    // without it the first real argument would be swallowed. Parse errors are raised before help
    // is looked at, so an unknown option beside --help still fails.
    if (!FParser.parse(QStringList{"vetra-cli " + FCommand} + args))
        throw UsageError(FParser.errorText().toStdString());
    if (FParser.isSet("help")) {
        std::fputs(FHelp.toLocal8Bit().constData(), stdout);
        return false;
    }
    const int given = int(FParser.positionalArguments().size());
    if (given < positionalCount)
        throw UsageError("missing argument; see vetra-cli " + FCommand.toStdString() + " --help");
    // With a count of 1 and arguments "a b", index 1 names "b", the first one too many.
    if (given > positionalCount)
        throw UsageError("unexpected argument '" +
                         FParser.positionalArguments().at(positionalCount).toStdString() + "'");
    return true;
}

bool CliOptions::isSet(const QString& name) const
{
    return FParser.isSet(name);
}

QString CliOptions::value(const QString& name) const
{
    return FParser.value(name);
}

QStringList CliOptions::values(const QString& name) const
{
    return FParser.values(name);
}

QString CliOptions::required(const QString& name) const
{
    if (!FParser.isSet(name))
        throw UsageError("--" + name.toStdString() + " is required");
    return FParser.value(name);
}

QStringList CliOptions::positional() const
{
    return FParser.positionalArguments();
}

void requireFile(const QString& path, const QString& what)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw UsageError(QStringLiteral("%1 \"%2\" does not exist").arg(what, path).toStdString());
    if (!info.isFile())
        throw UsageError(QStringLiteral("%1 \"%2\" is not a file").arg(what, path).toStdString());
}

TableFormat tableFormat(const CliOptions& options)
{
    if (!options.isSet("format") || options.value("format") == "csv")
        return TableFormat::Csv;
    if (options.value("format") == "json")
        return TableFormat::Json;
    throw UsageError("--format must be csv or json, not '" + options.value("format").toStdString() +
                     "'");
}

void writeOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QString csvCell(const QString& text)
{
    return QString::fromStdString(CsvCell(text.toStdString()));
}

QString jsonString(const QString& text)
{
    return QString::fromStdString(JsonString(text.toStdString()));
}

void printError(const QString& text)
{
    // A name's escape sequences must not reach the terminal: stderr shows them escaped.
    const std::string shown = EscapeControls(text.toStdString(), true) + '\n';
    std::fputs(QString::fromStdString(shown).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

double availableMemory()
{
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, which becomes 0 here: "unknown" to
    // requireMemory. The factors are converted first so that the product is formed in floating
    // point.
    return pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 0.0;
}

void requireMemory(const std::string& what, double bytes)
{
    // An unknown amount lets the run go ahead, since there is nothing to compare with.
    const double available = availableMemory();
    if (available <= 0 || bytes <= available)
        return;
    // Decimal gigabytes: 3.24e9 bytes give "3.2", and 419.6e9 give "420", as the added 0.5 rounds
    // before the cast truncates.
    const auto gigabytes = [](double b) {
        const double gb = b / 1e9;
        return gb < 10 ? QString::number(gb, 'f', 1).toStdString()
                       : std::to_string(static_cast<long long>(gb + 0.5));
    };
    throw UsageError(what + " needs about " + gigabytes(bytes) +
                     " GB of memory; this machine has " + gigabytes(available) + " GB available");
}

void requireDatabase(const QString& db)
{
    if (!DatabaseLocation::isServerUrl(db)) {
        requireFile(db, "database");
        return;
    }
    // Parsed only for its errors; the result is dropped, and a malformed URL becomes a usage
    // failure.
    try {
        DatabaseLocation::parse(db);
    } catch (const ETableError& e) {
        throw UsageError(e.what());
    }
}

QString defaultParameterFile()
{
    // applicationDirPath needs the application object, so call this only after that exists.
    return ProgramFiles::locate(QCoreApplication::applicationDirPath()).parameterFile;
}

} // namespace vetra
