// vetra-cli: the calculation road of Vetra without a window. One entry per
// command; each command lives in its own unit.

#include "AnalyseCommand.h"
#include "CliCommand.h"
#include "CopyCommand.h"
#include "DemographyCommand.h"
#include "ExportCommand.h"
#include "FitCommand.h"
#include "HistoryCommand.h"
#include "ImportCommand.h"
#include "ReportCommand.h"
#include "SimulateCommand.h"
#include "StoreErrors.h"
#include "ValidateCommand.h"
#include "VerifyCommand.h"
#include "VetraVersion.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vetra
{

namespace
{

std::vector<CliCommand> commandTable()
{
    return {
        ImportCommand::command(),   AnalyseCommand::command(),  ExportCommand::command(),
        ReportCommand::command(),   CopyCommand::command(),     FitCommand::command(),
        SimulateCommand::command(), ValidateCommand::command(), vetra::DemographyCommand::command(),
        HistoryCommand::command(),  VerifyCommand::command(),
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

// The command named by the first argument; null for none or an unknown one.
const CliCommand* commandNamed(const std::vector<CliCommand>& commands, int argc, char* argv[])
{
    if (argc < 2)
        return nullptr;
    for (const CliCommand& c : commands)
        if (c.name == QLatin1String(argv[1]))
            return &c;
    return nullptr;
}

bool drawsWith(const CliCommand& command, int argc, char* argv[])
{
    if (!command.draws || command.drawingOptions.isEmpty())
        return command.draws;
    for (int i = 2; i < argc; ++i) {
        // "--name", "-name" and either with "=value", as the options are read.
        QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(QLatin1Char('-')))
            continue;
        arg.remove(0, arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype value = arg.indexOf(QLatin1Char('='));
        if (value >= 0)
            arg.truncate(value);
        if (command.drawingOptions.contains(arg))
            return true;
    }
    return false;
}

// Qt's note that the runtime folder is unset says nothing to a user of the
// tool; nor does its SQL driver's, that it cannot free a statement on a
// connection the server dropped: the store says so in its own message.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg &&
        (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")) ||
         text.startsWith(QLatin1String("Unable to free statement"))))
        return;
    std::fputs(qFormatLogMessage(type, context, text).toLocal8Bit().append('\n').constData(),
               stderr);
}

} // namespace

} // namespace vetra

int main(int argc, char* argv[])
{
    using namespace vetra;
#ifdef __GLIBC__
    // Each record of a batch frees memory at the heap's top; giving it back
    // to the system every time made the next record fault it in again.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
    const std::vector<CliCommand> commands = commandTable();
    const CliCommand* named = commandNamed(commands, argc, argv);
    std::unique_ptr<QCoreApplication> application;
    qInstallMessageHandler(quietMessages);
    if (named && drawsWith(*named, argc, argv)) {
        // Pictures are drawn off screen: no display is needed or used.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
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
        } catch (const EPasswordRequired& e) {
            printError(QStringLiteral("vetra-cli %1: %2; vetra-cli asks for no password: put it in "
                                      "~/.pgpass (host:port:database:user:password, mode 0600) "
                                      "or the file PGPASSFILE names, or use a service file")
                           .arg(name, QString::fromUtf8(e.what()).simplified()));
            return ExitFailed;
        } catch (const std::exception& e) {
            printError(QStringLiteral("vetra-cli %1: %2").arg(name, e.what()));
            return ExitFailed;
        }
    }
    printError(QStringLiteral("vetra-cli: unknown command '%1'; see vetra-cli --help").arg(name));
    return ExitUsage;
}
