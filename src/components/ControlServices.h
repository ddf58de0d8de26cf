#pragma once
// What the controls need of the application around them: a place to report a
// failure that happened inside a Qt event (a failed write when a control is
// left, a refused move), and the short system beep. Both can be redirected,
// by the window to its standard error box and by tests to a recorder.

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

class QWidget;

namespace vetra
{

// Stops an action whose reason the user has just been told (and answered): it
// is never reported again.
class EActionStopped : public std::runtime_error
{
public:
    EActionStopped() : std::runtime_error("stopped") {}
};

namespace ControlServices
{

using ErrorHandler = std::function<void(QWidget* control, const QString& message)>;
using BeepHandler = std::function<void(int frequency, int milliseconds)>;

// Without a handler the error is shown in a critical message box; EActionStopped
// is not shown.
void SetErrorHandler(ErrorHandler handler);
void ReportError(QWidget* control, const std::exception& error);

// Without a handler the platform's beep sounds (Qt has no frequency or length).
void SetBeepHandler(BeepHandler handler);
void Beep(int frequency, int milliseconds);

} // namespace ControlServices

} // namespace vetra
