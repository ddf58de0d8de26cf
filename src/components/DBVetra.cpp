/*
 * A four-character line edit serves as the view of two integer columns, one FieldDataLink for
 * each, with the low digit at position 1 and the upper digit at position 3. Record changes arrive
 * in DataChange, which rebuilds the text, while a user's change runs through TextChange, which
 * marks both links modified and rechecks the entry. Validate decides mFlagged, and UpdateData
 * refuses to hand digits to the links while that flag is set. Leaving the editor writes through
 * WriteOnExit, called from the event that announces the focus change, and focusOutEvent then
 * reuses the stored result. mDisplaying separates text set by the program for display from text
 * that counts as an edit.
 */
#include "DBVetra.h"

#include "ControlServices.h"
#include "DataSource.h"
#include "FieldDataLink.h"
#include "SkeletonTable.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace vetra
{

namespace
{

const char* const MsgInvalidType =
    "RzDBSpinEdit.DataField can only be connected to columns of type Integer";

// A space, an optional digit, "-", an optional digit; empty digits show as spaces.
const char* const RangeMask = " 0-0; ";

} // namespace

TDBDoubleIntEdit::TDBDoubleIntEdit(QWidget* owner)
    : QLineEdit(owner), mLowLink(std::make_unique<FieldDataLink>()),
      mUpperLink(std::make_unique<FieldDataLink>())
{
    UpdateToolTip();
    // Taken before anything can turn the box red, because SetFlagged restores this colour.
    mNormalColor = palette().color(QPalette::Base);
    resize(25, height());
    setInputMask(QString::fromLatin1(RangeMask));
    for (FieldDataLink* link : {mLowLink.get(), mUpperLink.get()}) {
        link->OnDataChange = [this] { DataChange(); };
        link->OnUpdateData = [this] { UpdateData(); };
        link->OnEditingChange = [this] { EditingChange(); };
        link->OnActiveChange = [this] { ActiveChange(); };
    }
    // Connected after the mask is set, so that setting up the mask is not taken for an edit.
    connect(this, &QLineEdit::textChanged, this, [this] { TextChange(); });
    EditingChange();
}

// The handlers capture this, and the links outlive the destructor body as members, so they are
// detached first and cannot call into a half-destroyed editor.
TDBDoubleIntEdit::~TDBDoubleIntEdit()
{
    for (FieldDataLink* link : {mLowLink.get(), mUpperLink.get()}) {
        link->OnDataChange = nullptr;
        link->OnUpdateData = nullptr;
        link->OnEditingChange = nullptr;
        link->OnActiveChange = nullptr;
    }
}

QString TDBDoubleIntEdit::DataField() const
{
    return mLowLink->fieldName();
}

// The partner's name is built from the part before the suffix: "RELIEF_LOW" also binds
// "RELIEF_UPPER". Both columns are checked before either link changes, so a wrong type leaves the
// old binding whole. A name without a suffix binds both links to the same column; since the upper
// link is set here in every case, SetDataField2 has to be called afterwards.
void TDBDoubleIntEdit::SetDataField(const QString& name)
{
    const int low = name.indexOf(QLatin1String("_LOW"));
    const int upper = name.indexOf(QLatin1String("_UPPER"));
    if (low >= 0) {
        const QString upperName = name.left(low) + "_UPPER";
        CheckFieldType(name, *mLowLink);
        CheckFieldType(upperName, *mUpperLink);
        mLowLink->setFieldName(name);
        mUpperLink->setFieldName(upperName);
    } else if (upper >= 0) {
        const QString lowName = name.left(upper) + "_LOW";
        CheckFieldType(lowName, *mLowLink);
        CheckFieldType(name, *mUpperLink);
        mLowLink->setFieldName(lowName);
        mUpperLink->setFieldName(name);
    } else {
        CheckFieldType(name, *mLowLink);
        mLowLink->setFieldName(name);
        mUpperLink->setFieldName(name);
    }
}

QString TDBDoubleIntEdit::DataField2() const
{
    return mUpperLink->fieldName();
}

void TDBDoubleIntEdit::SetDataField2(const QString& name)
{
    CheckFieldType(name, *mUpperLink);
    mUpperLink->setFieldName(name);
}

DataSource* TDBDoubleIntEdit::GetDataSource() const
{
    return mLowLink->dataSource();
}

void TDBDoubleIntEdit::SetDataSource(DataSource* source)
{
    mLowLink->setDataSource(source);
    mUpperLink->setDataSource(source);
}

bool TDBDoubleIntEdit::ReadOnly() const
{
    return mLowLink->readOnly();
}

// The box itself changes too, without waiting for the record to be in edit state; SetFocus and
// WriteOnExit rely on this. The next EditingChange sets the box again from the low link.
void TDBDoubleIntEdit::SetReadOnly(bool readOnly)
{
    mLowLink->setReadOnly(readOnly);
    mUpperLink->setReadOnly(readOnly);
    QLineEdit::setReadOnly(readOnly);
}

void TDBDoubleIntEdit::SetFocus()
{
    SetReadOnly(false);
    setFocus(Qt::OtherFocusReason);
}

// Without a name or an open table there is no type to look up, so the check passes; ActiveChange
// repeats it once the table is open.
void TDBDoubleIntEdit::CheckFieldType(const QString& name, FieldDataLink& link)
{
    SkeletonTable* table = link.dataSet();
    if (name.isEmpty() || !table || !table->isActive())
        return;
    const FieldType type = table->fieldType(name); // a missing column fails here
    if (type != FieldType::SmallInt && type != FieldType::Integer && type != FieldType::Word)
        throw EInvalidFieldType(MsgInvalidType);
}

void TDBDoubleIntEdit::DataChange()
{
    mDisplaying = true;
    // Clears the flag on the early return and on an exception as well; left set, it would make
    // TextChange ignore the user's typing.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{mDisplaying};
    if (mLowLink->fieldName().isEmpty() || mUpperLink->fieldName().isEmpty() ||
        !mLowLink->active()) {
        setText(QString());
        return;
    }
    const QString lowText = mLowLink->displayText();
    const QString upperText = mUpperLink->displayText();
    // Builds the four places of the mask: 2 and 3 give " 2-3", while 2 and 0 give " 2-0", whose
    // zero is then blanked to " 2- ".
    QString text = lowText.isEmpty() ? QStringLiteral("  ") : " " + lowText.left(1);
    text += upperText.isEmpty() ? QStringLiteral("- ") : "-" + upperText.left(1);
    text.replace(QLatin1Char('0'), QLatin1Char(' '));
    setText(text);
    // The stored numbers are checked, not the single digits shown: a stored 12 appears as 1 but is
    // still flagged under the limits 0 to 5.
    Validate(mLowLink->value().toInt(), mUpperLink->value().toInt());
}

void TDBDoubleIntEdit::RequireValid() const
{
    if (!mFlagged)
        return;
    const QString caption = mCaption.isEmpty() ? DataField() : mCaption;
    throw EInvalidEntry(QStringLiteral("%1: \"%2\" is no valid score. Enter a stage from %3 to "
                                       "%4, or a range of two stages with the lower first; an "
                                       "empty box leaves the trait unscored.")
                            .arg(caption, displayText().trimmed())
                            .arg(mLimitLow)
                            .arg(mLimitUpper)
                            .toStdString());
}

void TDBDoubleIntEdit::UpdateData()
{
    // An invalid entry never reaches the record: the post that wants it fails.
    RequireValid();
    // displayText() keeps the blanks, so the digits stay at positions 1 and 3. A blank is written
    // as 0: " 2- " gives 2 and 0. Either link's request writes both columns.
    const QString shown = displayText();
    const auto digit = [&](int pos) {
        const QChar c = pos < shown.size() ? shown.at(pos) : QChar(' ');
        return c.isDigit() ? QString(c) : QStringLiteral("0");
    };
    mLowLink->setText(digit(1));
    mUpperLink->setText(digit(3));
}

// The box accepts typing while the low link is editing; keyPressEvent therefore calls StartEdit
// before passing a key on.
void TDBDoubleIntEdit::EditingChange()
{
    QLineEdit::setReadOnly(!mLowLink->editing());
}

void TDBDoubleIntEdit::ActiveChange()
{
    for (FieldDataLink* link : {mLowLink.get(), mUpperLink.get()})
        if (link->active())
            CheckFieldType(link->fieldName(), *link);
}

void TDBDoubleIntEdit::TextChange()
{
    // The text set while showing the record is not an edit of it.
    if (mDisplaying)
        return;
    // The links are marked before OnChange runs, but the entry is checked after it, so Flagged()
    // inside an OnChange handler still describes the previous entry.
    mLowLink->modified();
    mUpperLink->modified();
    if (OnChange)
        OnChange();
    Validate(Low(), Upper());
}

void TDBDoubleIntEdit::SetDataLimitLow(int v)
{
    mLimitLow = v;
    UpdateToolTip();
}

void TDBDoubleIntEdit::SetDataLimitUpper(int v)
{
    mLimitUpper = v;
    UpdateToolTip();
}

// The stages the editor takes, as the limits say.
void TDBDoubleIntEdit::UpdateToolTip()
{
    setToolTip(QStringLiteral("Format: %1-%2").arg(mLimitLow).arg(mLimitUpper));
}

// Takes 0 as "no digit". With limits 0 to 5, (0, 0), (3, 0) and (2, 4) pass; (3, 3) fails because
// the upper stage must be greater, and (0, 3) because a range needs a low stage.
void TDBDoubleIntEdit::Validate(int a, int b)
{
    SetFlagged(false);
    const bool nothing = a == 0 && b == 0;
    const bool single = mLimitLow <= a && a <= mLimitUpper && b == 0;
    const bool range = a != 0 && a >= mLimitLow && b > a && b <= mLimitUpper;
    if (nothing || single || range)
        return;
    SetFlagged(true);
    // Both links report a move; the user hears one beep for it.
    if (mBeepPending)
        return;
    mBeepPending = true;
    // Delayed to the event loop so that checks made in the same turn share one beep; the timer is
    // tied to this editor and dies with it.
    QTimer::singleShot(0, this, [this] {
        mBeepPending = false;
        ControlServices::Beep(500, 50);
    });
}

void TDBDoubleIntEdit::SetFlagged(bool flagged)
{
    mFlagged = flagged;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, flagged ? QColor(Qt::red) : mNormalColor);
    setPalette(pal);
}

int TDBDoubleIntEdit::DigitAt(int position) const
{
    const QString shown = displayText();
    if (position >= shown.size())
        return 0;
    const QChar c = shown.at(position);
    return c.isDigit() ? c.digitValue() : 0;
}

// Clamps to one digit, not to the limits: 12 becomes 9, and Validate flags it if the limits
// exclude it. A changed text passes through TextChange, so it counts as an edit of the record.
void TDBDoubleIntEdit::SetDigitAt(int position, int value)
{
    QString shown = displayText();
    while (shown.size() < 4)
        shown += QLatin1Char(' ');
    shown[position] = value <= 0   ? QLatin1Char('0')
                      : value >= 9 ? QLatin1Char('9')
                                   : QChar(QLatin1Char(char('0' + value)));
    setText(shown);
}

// mEntered is set once and not cleared, so the links are reset on the first focus and put into
// editing on later ones. Exceptions are reported here because they must not pass through Qt's
// event delivery.
void TDBDoubleIntEdit::focusInEvent(QFocusEvent* event)
{
    try {
        if (!mEntered) {
            mEntered = true;
            mLowLink->reset();
            mUpperLink->reset();
        } else {
            mLowLink->edit();
            mUpperLink->edit();
        }
    } catch (const std::exception& e) {
        ControlServices::ReportError(this, e);
    }
    QLineEdit::focusInEvent(event);
}

// The entry is written when the focus is about to leave, before anyone
// watching the focus-out (an exit handler of the window) reads the record.
bool TDBDoubleIntEdit::event(QEvent* event)
{
    if (event->type() == QEvent::FocusAboutToChange && hasFocus()) {
        mExitOk = WriteOnExit();
        mExitWritten = true;
    }
    return QLineEdit::event(event);
}

// Both links enter editing before either is updated. A failure keeps the text and makes the box
// writable for correction; the focus is fetched back by a timer because the focus change is still
// under way.
bool TDBDoubleIntEdit::WriteOnExit()
{
    try {
        mLowLink->edit();
        mUpperLink->edit();
        mLowLink->updateRecord();
        mUpperLink->updateRecord();
        return true;
    } catch (const std::exception& e) {
        // The entry stays in the editor, selected, until it can be written.
        selectAll();
        SetReadOnly(false);
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        ControlServices::ReportError(this, e);
        return false;
    }
}

void TDBDoubleIntEdit::focusOutEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // Switching windows or opening a popup menu does not count as leaving, so OnExit does not run.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    // Uses the result from event() when there is one, which avoids a second write and a second
    // error report. OnExit is skipped after a failure.
    const bool ok = mExitWritten ? mExitOk : WriteOnExit();
    mExitWritten = false;
    QLineEdit::focusOutEvent(event);
    if (ok && OnExit)
        OnExit();
}

bool TDBDoubleIntEdit::StartEdit()
{
    try {
        mLowLink->edit();
        mUpperLink->edit();
        return true;
    } catch (const std::exception& e) {
        ControlServices::ReportError(this, e);
        return false;
    }
}

// A click lands on a digit's place, the low stage's while there is none: typing
// then enters the score (the end of the text takes no digit).
void TDBDoubleIntEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || hasSelectedText())
        return;
    const int position = cursorPosition();
    if (Low() == 0 || position == 0)
        setCursorPosition(1);
    else if (position >= 4)
        setCursorPosition(3);
}

void TDBDoubleIntEdit::keyPressEvent(QKeyEvent* event)
{
    // Arrow keys and Tab do not match, so moving about does not start an edit. ReadOnly() asks the
    // link, since the box's own read-only flag is also set whenever the record is not being
    // edited.
    const bool typed = (!event->text().isEmpty() && event->text().at(0).isPrint()) ||
                       event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // Typing starts editing the record, as in the other controls.
    if (typed && !ReadOnly() && !StartEdit())
        return;
    // Handled apart because their key text is a control character, which the test for typed keys
    // misses, and a box still read-only would refuse them.
    const bool cut = event->matches(QKeySequence::Cut);
    const bool paste = event->matches(QKeySequence::Paste);
    if (cut || paste) {
        event->accept();
        // Cutting or pasting starts editing the record.
        if (ReadOnly() || !StartEdit())
            return;
        if (cut)
            QLineEdit::cut();
        else
            QLineEdit::paste();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace vetra
