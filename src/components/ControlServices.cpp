/*
 * Keeps one error handler and one beep handler for the whole program, and falls back to a message
 * box or the platform's beep while none is set.
 */
#include "ControlServices.h"

#include "ShownText.h"

#include <QApplication>
#include <QMessageBox>

namespace vetra
{

namespace ControlServices
{
namespace
{
ErrorHandler errorHandler;
BeepHandler beepHandler;
} // namespace

void SetErrorHandler(ErrorHandler handler)
{
    // Passing an empty function brings the default message box back.
    errorHandler = std::move(handler);
}

void ReportError(QWidget* control, const std::exception& error)
{
    // The pointer form of the cast gives null for other exceptions instead of throwing, and it
    // also matches classes derived from EActionStopped.
    if (dynamic_cast<const EActionStopped*>(&error))
        return;
    // A name's control characters are shown escaped, as on a terminal.
    const QString message = QString::fromStdString(EscapeControls(error.what(), true));
    if (errorHandler) {
        errorHandler(control, message);
        return;
    }
    QMessageBox::critical(control ? control->window() : nullptr, QApplication::applicationName(),
                          message);
}

void SetBeepHandler(BeepHandler handler)
{
    beepHandler = std::move(handler);
}

void Beep(int frequency, int milliseconds)
{
    if (beepHandler)
        beepHandler(frequency, milliseconds);
    else
        QApplication::beep();
}

} // namespace ControlServices

} // namespace vetra
