#pragma once
// TDBDoubleIntEdit: a masked one-line edit showing one stage range, low-upper
// (for example " 2-3"), bound to two integer columns of the current record.
// Entries are checked against the limits; an invalid one beeps and turns red,
// is refused with the reason when the editor is left, and is never written into
// the record: a post while it is shown fails with that reason.

#include <QLineEdit>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vetra
{

class DataSource;
class FieldDataLink;

// A range editor bound to a column that does not hold integers.
class EInvalidFieldType : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An entry that is neither empty, a stage nor a range of stages (low first).
class EInvalidEntry : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TDBDoubleIntEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDBDoubleIntEdit(QWidget* owner = nullptr);
    ~TDBDoubleIntEdit() override;

    // Column of the low stage; a name ending in _LOW or _UPPER binds its pair as well.
    QString DataField() const;
    void SetDataField(const QString& name);
    QString DataField2() const; // column of the upper stage
    void SetDataField2(const QString& name);
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    int DataLimitLow() const { return mLimitLow; } // [0]
    void SetDataLimitLow(int v);
    int DataLimitUpper() const { return mLimitUpper; } // [5]
    void SetDataLimitUpper(int v);
    int Low() const { return DigitAt(1); } // the digit shown, 0 when empty
    void SetLow(int v) { SetDigitAt(1, v); }
    int Upper() const { return DigitAt(3); }
    void SetUpper(int v) { SetDigitAt(3, v); }

    // What messages call the trait ("Pubic symphysis \u2013 Relief, left").
    QString Caption() const { return mCaption; }
    void SetCaption(const QString& caption) { mCaption = caption; }

    // Focus from the program: the editor becomes writable first.
    void SetFocus();
    // The entry failed the validity rule and shows red.
    bool Flagged() const { return mFlagged; }

    std::function<void()> OnChange; // every change of the text
    std::function<void()> OnExit;   // after the entry has been written on leaving

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool WriteOnExit();
    // Throws EInvalidEntry saying why the entry shown cannot be written.
    void RequireValid() const;
    bool StartEdit();
    void CheckFieldType(const QString& name, FieldDataLink& link);
    void DataChange();
    void UpdateData();
    void EditingChange();
    void ActiveChange();
    void TextChange();
    void Validate(int low, int upper);
    void SetFlagged(bool flagged);
    void UpdateToolTip();
    int DigitAt(int position) const;
    void SetDigitAt(int position, int value);

    std::unique_ptr<FieldDataLink> mLowLink;
    std::unique_ptr<FieldDataLink> mUpperLink;
    int mLimitLow = 0;
    int mLimitUpper = 5;
    bool mEntered = false;
    bool mDisplaying = false;
    bool mFlagged = false;
    bool mBeepPending = false;
    bool mExitWritten = false; // written when the focus was about to move
    bool mExitOk = true;
    QColor mNormalColor;
    QString mCaption;
};

} // namespace vetra
