// Vetra, the desktop program: the debug log, the application, the main window.

#include "DebugMode.h"
#include "TA_GUI.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <exception>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The title the task bar shows; the window keeps its own caption.
    QApplication::setApplicationName("Age estimation");
    try {
        if (const QString dir = DebugMode::requestedDir(); !dir.isEmpty())
            DebugMode::open(dir);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Age estimation", QString::fromUtf8(e.what()));
        return 1;
    }
    // vetra --db FILE-OR-URL, or VETRA_DB for a desktop shortcut; else
    // TAData.db beside the program.
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption("db", "database file or postgresql:// URL", "DB"));
    if (!parser.parse(QApplication::arguments())) {
        QMessageBox::critical(nullptr, "Age estimation", parser.errorText());
        return 2;
    }
    const QString database = parser.isSet("db") ? parser.value("db") : qEnvironmentVariable("VETRA_DB");
    TTAForm2 form;
    form.setDatabase(database);
    form.show();
    const int code = app.exec();
    return form.exitCode() != 0 ? form.exitCode() : code;
}
