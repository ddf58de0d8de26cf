#include "UserMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace vetra {

UserMessages::BoxHook UserMessages::mBoxHook;
UserMessages::SaveHook UserMessages::mSaveHook;
UserMessages::BeepHook UserMessages::mBeepHook;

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
}

void UserMessages::showError(QWidget* parent, const QString& text)
{
    if (mBoxHook) {
        mBoxHook(Kind::Error, text);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void UserMessages::showConfirmation(QWidget* parent, const QString& text)
{
    if (mBoxHook) {
        mBoxHook(Kind::Confirmation, text);
        return;
    }
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

QString UserMessages::askSaveFileName(QWidget* parent)
{
    if (mSaveHook)
        return mSaveHook();
    return QFileDialog::getSaveFileName(parent);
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
