#include "UserMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace vetra {

UserMessages::BoxHook UserMessages::boxHook;
UserMessages::SaveHook UserMessages::saveHook;
UserMessages::BeepHook UserMessages::beepHook;

void UserMessages::setBoxHook(BoxHook hook)
{
    boxHook = std::move(hook);
}
void UserMessages::setSaveHook(SaveHook hook)
{
    saveHook = std::move(hook);
}
void UserMessages::setBeepHook(BeepHook hook)
{
    beepHook = std::move(hook);
}

void UserMessages::clearHooks()
{
    boxHook = nullptr;
    saveHook = nullptr;
    beepHook = nullptr;
}

void UserMessages::showError(QWidget* parent, const QString& text)
{
    if (boxHook) {
        boxHook(Kind::Error, text);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void UserMessages::showConfirmation(QWidget* parent, const QString& text)
{
    if (boxHook) {
        boxHook(Kind::Confirmation, text);
        return;
    }
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

QString UserMessages::askSaveFileName(QWidget* parent)
{
    if (saveHook)
        return saveHook();
    return QFileDialog::getSaveFileName(parent);
}

void UserMessages::beep()
{
    if (beepHook) {
        beepHook();
        return;
    }
    QApplication::beep();
}

} // namespace vetra
