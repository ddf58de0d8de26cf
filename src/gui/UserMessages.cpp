/*
 * Shows messages to the user and asks for choices, passwords and file names through modal Qt
 * dialogs. For each kind of dialog a hook can be installed; while one is set, it gets the call and
 * no dialog opens. Message and question texts pass through shown() first, so a hook receives the
 * same escaped text as the box would. The hooks are static, so one stays in force for all callers
 * until it is replaced or clearHooks drops it.
 */
#include "UserMessages.h"

#include "ShownText.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace vetra
{

namespace
{
// What a box shows of a text: its control characters escaped, its lines kept.
QString shown(const QString& text)
{
    return QString::fromStdString(EscapeControls(text.toStdString(), true));
}
} // namespace

UserMessages::BoxHook UserMessages::mBoxHook;
UserMessages::SaveHook UserMessages::mSaveHook;
UserMessages::BeepHook UserMessages::mBeepHook;
UserMessages::QuestionHook UserMessages::mQuestionHook;
UserMessages::PasswordHook UserMessages::mPasswordHook;

void UserMessages::setBoxHook(BoxHook hook)
{
    mBoxHook = std::move(hook);
}
void UserMessages::setSaveHook(SaveHook hook)
{
    mSaveHook = std::move(hook);
}
void UserMessages::setBeepHook(BeepHook hook)
{
    mBeepHook = std::move(hook);
}

void UserMessages::clearHooks()
{
    mBoxHook = nullptr;
    mSaveHook = nullptr;
    mBeepHook = nullptr;
    mQuestionHook = nullptr;
    mPasswordHook = nullptr;
}

void UserMessages::setQuestionHook(QuestionHook hook)
{
    mQuestionHook = std::move(hook);
}

void UserMessages::setPasswordHook(PasswordHook hook)
{
    mPasswordHook = std::move(hook);
}

// An empty optional means the user cancelled; an empty string means OK with nothing typed, so
// callers must tell the two apart.
std::optional<QString> UserMessages::askPassword(QWidget* parent, const QString& prompt)
{
    if (mPasswordHook)
        return mPasswordHook(prompt);
    bool ok = false;
    const QString password = QInputDialog::getText(parent, QApplication::applicationDisplayName(),
                                                   prompt, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return password;
}

// Returns the index of the pressed button. With the buttons "Yes", "No" and "Cancel", Esc or
// closing the box counts as the last one and returns 2. A hook's answer is passed back as it is.
int UserMessages::ask(QWidget* parent, const QString& given, const QStringList& buttons,
                      int defaultButton)
{
    const QString text = shown(given);
    if (mQuestionHook)
        return mQuestionHook(text, buttons);
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::NoButton, parent);
    std::vector<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        // A lone button accepts; only with two or more does the last one reject.
        const auto role =
            i == buttons.size() - 1 && i > 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        added.push_back(box.addButton(buttons[i], role));
    }
    if (!added.empty()) {
        // A default outside the list is pulled to the nearest button: 5 with three buttons selects
        // index 2, and -1 selects index 0.
        box.setDefaultButton(qobject_cast<QPushButton*>(
            added[size_t(std::clamp(defaultButton, 0, int(added.size()) - 1))]));
        box.setEscapeButton(added.back());
    }
    box.exec();
    const auto chosen = std::find(added.begin(), added.end(), box.clickedButton());
    // With an empty button list nothing can match, and the result is -1.
    return chosen == added.end() ? int(added.size()) - 1 : int(chosen - added.begin());
}

void UserMessages::showInformation(QWidget* parent, const QString& title, const QString& given)
{
    const QString text = shown(given);
    if (mBoxHook) {
        mBoxHook(Kind::Information, text);
        return;
    }
    QMessageBox::about(parent, title, text);
}

void UserMessages::showError(QWidget* parent, const QString& given)
{
    const QString text = shown(given);
    if (mBoxHook) {
        mBoxHook(Kind::Error, text);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void UserMessages::showConfirmation(QWidget* parent, const QString& given)
{
    const QString text = shown(given);
    if (mBoxHook) {
        mBoxHook(Kind::Confirmation, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.setObjectName("confirmationBox");
    box.exec();
}

void UserMessages::showSummary(QWidget* parent, const QString& given, const QString& details)
{
    const QString text = shown(given);
    const QString more = shown(details);
    if (mBoxHook) {
        // A hook gets both texts as one, with a blank line between them.
        mBoxHook(Kind::Confirmation, more.isEmpty() ? text : text + "\n\n" + more);
        return;
    }
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.setObjectName("summaryBox");
    if (!more.isEmpty()) {
        // However many lines, they scroll inside the box; shown from the start.
        box.setDetailedText(more);
        // setDetailedText adds a button with ActionRole that unfolds the details; OK has
        // AcceptRole, so the loop does not press it and close the box.
        for (QAbstractButton* b : box.buttons())
            if (box.buttonRole(b) == QMessageBox::ActionRole)
                b->click();
    }
    box.exec();
}

QString UserMessages::askSaveFileName(QWidget* parent)
{
    if (mSaveHook)
        return mSaveHook();
    return QFileDialog::getSaveFileName(parent);
}

UserMessages::SaveRequest UserMessages::mLastRequest;

// Stores the request before asking, so lastSaveRequest reports it even when the user cancels. An
// empty result means that no file was chosen.
QString UserMessages::askSaveFileName(QWidget* parent, const SaveRequest& request)
{
    mLastRequest = request;
    QString name;
    if (mSaveHook) {
        name = mSaveHook();
    } else {
        QFileDialog dialog(parent, request.caption, request.suggestedName, request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(request.defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        name = dialog.selectedFiles().constFirst();
    }
    // A name from the hook has not passed through the dialog's default suffix, so it is completed
    // here. With the suffix "csv", "ages" becomes "ages.csv", while "ages.txt" stays as typed and
    // an empty name stays empty.
    if (!name.isEmpty() && !request.defaultSuffix.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += '.' + request.defaultSuffix;
    return name;
}

UserMessages::SaveRequest UserMessages::lastSaveRequest()
{
    return mLastRequest;
}

void UserMessages::beep()
{
    if (mBeepHook) {
        mBeepHook();
        return;
    }
    QApplication::beep();
}

} // namespace vetra
