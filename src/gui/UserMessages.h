#pragma once
// Every box, file question and beep of the window goes through here, so that a
// test can answer them without a modal loop. Without a hook each call shows the
// real Qt dialog.

#include <QString>
#include <functional>

class QWidget;

namespace vetra {

class UserMessages
{
public:
    enum class Kind { Error, Confirmation };

    // Answers a box instead of showing it (the text is what the box would say).
    using BoxHook = std::function<void(Kind kind, const QString& text)>;
    // Answers the save-file question: a file name, or "" for cancel.
    using SaveHook = std::function<QString()>;
    using BeepHook = std::function<void()>;

    static void setBoxHook(BoxHook hook);
    static void setSaveHook(SaveHook hook);
    static void setBeepHook(BeepHook hook);
    static void clearHooks();

    // The application's standard error box: an error icon, the message, OK.
    static void showError(QWidget* parent, const QString& text);
    // A confirmation-type box with a single OK button.
    static void showConfirmation(QWidget* parent, const QString& text);
    // Save-file dialog without filter, title or default extension; "" when cancelled.
    static QString askSaveFileName(QWidget* parent);
    static void beep();

private:
    static BoxHook mBoxHook;
    static SaveHook mSaveHook;
    static BeepHook mBeepHook;
};

} // namespace vetra
