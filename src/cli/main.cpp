// vetra-cli: the calculation road of Vetra without a window. One entry per
// command; each command lives in its own unit.

#include "AnalyseCommand.h"
#include "CliCommand.h"
#include "DemographyCommand.h"
#include "ExportCommand.h"
#include "FitCommand.h"
#include "ImportCommand.h"
#include "SimulateCommand.h"
#include "ValidateCommand.h"
#include "VetraVersion.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <vector>

namespace vetra {

namespace
{

std::vector<CliCommand> commandTable()
{
    return {
        ImportCommand::command(),
        AnalyseCommand::command(),
        ExportCommand::command(),
        FitCommand::command(),
        SimulateCommand::command(),
        ValidateCommand::command(),
        vetra::DemographyCommand::command(),
    };
}

QString overview(const std::vector<CliCommand>& commands)
{
    QString text = "Usage: vetra-cli COMMAND [options]\n\nCommands:\n";
    for (const CliCommand& c : commands)
        text += QStringLiteral("  %1  %2\n").arg(c.name, -10).arg(c.summary);
    return text + "\nvetra-cli COMMAND --help describes a command.\n"
                  "vetra-cli --version shows the version.\n";
}

} // namespace

} // namespace vetra

int main(int argc, char* argv[])
{
    using namespace vetra;
    QCoreApplication app(argc, argv);
    const std::vector<CliCommand> commands = commandTable();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(overview(commands).toLocal8Bit().constData(), stderr);
        return ExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == "--version") {
        std::printf("vetra-cli %s\n", VetraVersion);
        return ExitOk;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(overview(commands).toLocal8Bit().constData(), stdout);
        return ExitOk;
    }
    for (const CliCommand& c : commands) {
        if (c.name != name)
            continue;
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            printError(QStringLiteral("vetra-cli %1: %2").arg(name, e.what()));
            return ExitUsage;
        } catch (const std::exception& e) {
            printError(QStringLiteral("vetra-cli %1: %2").arg(name, e.what()));
            return ExitFailed;
        }
    }
    printError(QStringLiteral("vetra-cli: unknown command '%1'; see vetra-cli --help").arg(name));
    return ExitUsage;
}
