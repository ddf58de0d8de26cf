// Vetra, the desktop program: the debug log, the application, the main window.

#include "DebugMode.h"
#include "MainWindow.h"
#include "SkeletonTable.h"
#include "UserMessages.h"
#include "VetraVersion.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace vetra
{

namespace
{

// Also the text of the manual page vetra(1).
const char* const Help =
    "Usage: vetra [--db DB] [--self-test]\n"
    "\n"
    "Vetra estimates the age at death of a skeleton by transition analysis: it\n"
    "keeps one record per skeleton, analyses the scored stages of the pubic\n"
    "symphysis, the auricular surface and the cranial sutures, draws the\n"
    "likelihood curves, stores the results in the record and writes an analysis\n"
    "report.\n"
    "\n"
    "Options:\n"
    "  --db DB      open this database instead of TAData.db: a database file,\n"
    "               or a PostgreSQL server as postgresql://user@host:port/dbname\n"
    "               (a password comes from ~/.pgpass, a service file or the\n"
    "               environment, or the window asks for it; never in the URL)\n"
    "  --help       show this text and end\n"
    "  --version    show the version and end\n"
    "  --self-test  start as usual (the database is opened, or created empty),\n"
    "               print the files in use and end; exit status 1 when the start\n"
    "               reported an error\n"
    "\n"
    "Files:\n"
    "  When the program's folder can be written (a build folder, a portable\n"
    "  copy), the database TAData.db and the report TATree.txt of the last\n"
    "  calculation live beside the program, with the parameter file\n"
    "  Parameters.dat. Otherwise (an installed program: a folder under /usr is\n"
    "  never written, not even by root) they live in the user's data folder,\n"
    "  $XDG_DATA_HOME/vetra (default ~/.local/share/vetra, made on first\n"
    "  start), and Parameters.dat is the first found beside the program, in the\n"
    "  user's data folder, in /etc/vetra (a lab's file for every user), then in\n"
    "  /usr/share/vetra. A Parameters.dat of your own in the data folder is never\n"
    "  replaced by an update. The shipped one is a demonstration only: casework\n"
    "  needs parameters fitted on a known-age reference sample (see vetra-cli\n"
    "  fit).\n"
    "\n"
    "Environment:\n"
    "  VETRA_DB         the database to open when --db is not given\n"
    "  VETRA_DEBUG_LOG  a folder: an empty debug log TADebug.log is made there at\n"
    "                   start\n";

// Qt's own options that the application passes on: those taking a value, then
// those standing alone.
const char* const QtValueOptions[] = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-session",
    "-display",     "-geometry",           "-title",         "-name",       "-qmljsdebugger"};
const char* const QtFlagOptions[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// What is wrong with the command line: the first argument that is neither one of
// ours nor Qt's (with its value), or a known option that lacks its value; empty
// when nothing is.
std::string commandLineFault(int argc, char* argv[])
{
    const auto takesValue = [](std::string_view option) {
        if (option == "--db")
            return true;
        for (const char* known : QtValueOptions)
            if (option == known)
                return true;
        return false;
    };
    const auto standsAlone = [](std::string_view option) {
        if (option == "--help" || option == "--version" || option == "--self-test")
            return true;
        for (const char* known : QtFlagOptions)
            if (option == known)
                return true;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (standsAlone(argument))
            continue;
        if (takesValue(argument)) {
            if (++i == argc)
                return "missing value after '" + std::string(argument) + "'";
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (equals != std::string_view::npos && takesValue(argument.substr(0, equals)))
            continue;
        return "unknown option '" + std::string(argument) + "'";
    }
    return {};
}

bool hasArgument(int argc, char* argv[], const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// The value after `name` (or in name=value); fallback when not given.
QString argumentValue(int argc, char* argv[], const char* name, const QString& fallback)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 && i + 1 < argc)
            return QString::fromLocal8Bit(argv[i + 1]);
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return QString::fromLocal8Bit(argv[i] + length + 1);
    }
    return fallback;
}

// Whether Qt will find a platform to show the window on: one named (by the
// environment or -platform), or a display.
bool hasDisplay(int argc, char* argv[])
{
    return hasArgument(argc, argv, "-platform") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt ends the program with an abort when its platform cannot start (a DISPLAY
// whose server does not answer, a platform that is not installed): while the
// application starts, such an end says so and fails instead.
QtMessageHandler qtHandler = nullptr;

void startMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        qtHandler(type, context, message);
        return;
    }
    std::fputs("vetra: no display: Qt could not start the window system; set DISPLAY (or "
               "WAYLAND_DISPLAY) to one that answers, or QT_QPA_PLATFORM=offscreen for "
               "--self-test\n",
               stderr);
    std::_Exit(1);
}

// Starts the window as usual, reports the files in use and ends: a check of an
// installation that needs no hand on the disclaimer.
int selfTest(QApplication& app, const QString& database)
{
    bool failed = false;
    UserMessages::setBoxHook([&failed](UserMessages::Kind, const QString& text) {
        std::fprintf(stderr, "vetra: %s\n", text.toLocal8Bit().constData());
        failed = true;
    });
    // A question waits for no hand either: it is printed and answered with its
    // last button (quit, keep, cancel), and the start counts as failed.
    UserMessages::setQuestionHook([&failed](const QString& text, const QStringList& buttons) {
        std::fprintf(stderr, "vetra: %s\n", text.toLocal8Bit().constData());
        failed = true;
        return int(buttons.size()) - 1;
    });
    UserMessages::setPasswordHook([&failed](const QString& prompt) -> std::optional<QString> {
        std::fprintf(stderr, "vetra: %s (not asked in a self-test)\n",
                     prompt.toLocal8Bit().constData());
        failed = true;
        return std::nullopt;
    });
    MainWindow form;
    form.setDatabase(database);
    form.show();
    QTimer::singleShot(0, &form, &QWidget::close);
    const int code = app.exec();
    std::printf("database: %s\nparameter file: %s\n",
                QDir::toNativeSeparators(form.table()->databaseName()).toLocal8Bit().constData(),
                QDir::toNativeSeparators(form.parameterFilePath()).toLocal8Bit().constData());
    if (form.exitCode() != 0)
        return form.exitCode();
    return failed ? 1 : code;
}

} // namespace

} // namespace vetra

int main(int argc, char* argv[])
{
    using namespace vetra;
    // Answered before the application starts, so that they need no display.
    if (hasArgument(argc, argv, "--help")) {
        std::fputs(Help, stdout);
        return 0;
    }
    if (hasArgument(argc, argv, "--version")) {
        std::printf("vetra %s\n", VetraVersion);
        return 0;
    }
    if (const std::string fault = commandLineFault(argc, argv); !fault.empty()) {
        const std::string_view usage(Help, std::strchr(Help, '\n') - Help + 1);
        std::fprintf(stderr, "vetra: %s\n%.*ssee vetra --help\n", fault.c_str(), int(usage.size()),
                     usage.data());
        return 2;
    }
    // Qt ends a program it finds no display for with an abort; say so instead.
    if (!hasDisplay(argc, argv)) {
        std::fputs(
            "vetra: no display: set DISPLAY (or WAYLAND_DISPLAY), or QT_QPA_PLATFORM=offscreen "
            "for --self-test\n",
            stderr);
        return 1;
    }
    qtHandler = qInstallMessageHandler(startMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // The title the task bar shows; the window keeps its own caption.
    QApplication::setApplicationName("Age estimation");
    try {
        if (const QString dir = DebugMode::requestedDir(); !dir.isEmpty())
            DebugMode::open(dir);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Age estimation", QString::fromUtf8(e.what()));
        return 1;
    }
    // vetra --db DB, or VETRA_DB for a desktop shortcut; else TAData.db in the data folder.
    const QString database = argumentValue(argc, argv, "--db", qEnvironmentVariable("VETRA_DB"));
    if (hasArgument(argc, argv, "--self-test"))
        return selfTest(app, database);
    MainWindow form;
    form.setDatabase(database);
    form.show();
    const int code = app.exec();
    return form.exitCode() != 0 ? form.exitCode() : code;
}
