// Vetra, the desktop program: the debug log, the application, the main window.

#include "DebugMode.h"
#include "MainWindow.h"

#include <QApplication>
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
    MainWindow form;
    form.show();
    const int code = app.exec();
    return form.exitCode() != 0 ? form.exitCode() : code;
}
