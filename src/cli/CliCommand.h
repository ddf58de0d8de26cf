#pragma once
// What every vetra-cli command shares: its entry in the command table, the
// usage failure (exit status 2) and a small option parser around
// QCommandLineParser that turns its errors into that failure.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace vetra
{

struct CliCommand {
    QString name;
    QString summary; // one line for `vetra-cli --help`
    // Runs the command with the arguments after its name; returns the exit status.
    std::function<int(const QStringList& args)> run;
    // It can draw (plots, PDFs): it runs under a GUI application for the fonts,
    // on the offscreen platform; the others need none.
    bool draws = false;
    // When it draws only with one of these options (analyse's "pdf-dir"), a
    // run without them starts no GUI application, so reads no fonts.
    QStringList drawingOptions = {};
};

// A wrong command line or a missing input file: one line on stderr, exit status 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

class CliOptions
{
public:
    // help: the full text printed for --help.
    CliOptions(const QString& command, const QString& help);
    void addValueOption(const QString& name, const QString& valueName);
    void addFlagOption(const QString& name);
    // Parses; false when --help was given (the help is then printed on stdout).
    // Throws UsageError on unknown options, missing values or a wrong number of
    // positional arguments.
    bool parse(const QStringList& args, int positionalCount);
    bool isSet(const QString& name) const;
    QString value(const QString& name) const;
    QStringList values(const QString& name) const; // every value given, in order
    QString required(const QString& name) const;   // throws UsageError when absent
    QStringList positional() const;

private:
    QString FCommand;
    QString FHelp;
    QCommandLineParser FParser;
};

// Throws UsageError unless path names an existing file.
void requireFile(const QString& path, const QString& what);
// Throws UsageError unless db is an existing database file or a well-formed
// postgresql:// URL (a server is reached only when the table opens).
void requireDatabase(const QString& db);
// Throws UsageError when a run would need more memory than the machine has
// free: "<what> needs about 420 GB of memory; this machine has 21 GB
// available". bytes is the run's own estimate.
void requireMemory(const std::string& what, double bytes);
// The memory the machine has free now, in bytes (physical memory not in use).
double availableMemory();
// The Parameters.dat the window reads (ProgramFiles), for the program in
// vetra-cli's folder.
QString defaultParameterFile();
// The --format of a command that writes a table on stdout (export, history):
// csv when absent; throws UsageError for anything but csv or json.
enum class TableFormat { Csv, Json };
TableFormat tableFormat(const CliOptions& options);
// Writes text to stdout as UTF-8, as it is (the table itself, not messages).
void writeOut(const QString& text);
// One CSV cell and one JSON string, quoted and escaped as the file formats need.
QString csvCell(const QString& text);
QString jsonString(const QString& text);
// Writes text to stderr at once (progress and per-record messages), its
// control characters other than line breaks and tabs escaped.
void printError(const QString& text);

} // namespace vetra
