#pragma once
// Every box, file question and beep of the window goes through here, so that a
// test can answer them without a modal loop. Without a hook each call shows the
// real Qt dialog.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace vetra
{

class UserMessages
{
public:
    enum class Kind { Error, Confirmation, Information, Question };

    // Answers a box instead of showing it (the text is what the box would say).
    using BoxHook = std::function<void(Kind kind, const QString& text)>;
    // Answers the save-file question: a file name, or "" for cancel.
    using SaveHook = std::function<QString()>;
    using BeepHook = std::function<void()>;
    // Answers a question instead of asking it: the index of the button chosen.
    using QuestionHook = std::function<int(const QString& text, const QStringList& buttons)>;
    // Answers a password question: the password, or nothing for cancel.
    using PasswordHook = std::function<std::optional<QString>(const QString& prompt)>;

    static void setBoxHook(BoxHook hook);
    static void setSaveHook(SaveHook hook);
    static void setBeepHook(BeepHook hook);
    static void setQuestionHook(QuestionHook hook);
    static void setPasswordHook(PasswordHook hook);
    static void clearHooks();

    // The application's standard error box: an error icon, the message, OK.
    static void showError(QWidget* parent, const QString& text);
    // A box that tells (the information icon) with a single OK button.
    static void showConfirmation(QWidget* parent, const QString& text);
    // The same with details in a scrolling area below the text, so that the box
    // stays within the screen however long they are; a hook gets the text, a
    // blank line and the details.
    static void showSummary(QWidget* parent, const QString& text, const QString& details);
    // Save-file dialog without filter, title or default extension; "" when cancelled.
    static QString askSaveFileName(QWidget* parent);
    // What a save dialog offers: its title, the file name, the filters
    // ("CSV files (*.csv)", ";;" between several) and the extension given to a
    // name typed without one.
    struct SaveRequest {
        QString caption;
        QString suggestedName;
        QString filter;
        QString defaultSuffix;
    };
    // The same dialog with an offer; "" when cancelled. A name without an
    // extension gets the default one. The hook, when set, answers instead.
    static QString askSaveFileName(QWidget* parent, const SaveRequest& request);
    // The last offer made, for tests.
    static SaveRequest lastSaveRequest();
    static void beep();
    // A question with the given buttons (Enter presses the one at defaultButton, Esc
    // the last); returns the index of the button chosen.
    static int ask(QWidget* parent, const QString& text, const QStringList& buttons,
                   int defaultButton = 0);
    // A password, asked with the prompt and never shown; nothing when cancelled.
    static std::optional<QString> askPassword(QWidget* parent, const QString& prompt);
    // An information box with the program's icon and an OK button.
    static void showInformation(QWidget* parent, const QString& title, const QString& text);

private:
    static BoxHook mBoxHook;
    static SaveHook mSaveHook;
    static BeepHook mBeepHook;
    static SaveRequest mLastRequest;
    static QuestionHook mQuestionHook;
    static PasswordHook mPasswordHook;
};

} // namespace vetra
