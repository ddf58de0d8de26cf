#pragma once
// The small data-aware controls of the database page and the results panel,
// each bound through a FieldDataLink to one column of the current record:
// field text, edit box, list box, a read-only one-column grid with a record
// indicator, and a record navigator.

#include "ElidedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;

namespace vetra
{

class DataSource;
class FieldDataLink;
class SkeletonTable;
class DBGridModel;

// Read-only text of one column, cut with an ellipsis where it does not fit.
class TDBText : public ElidedLabel
{
    Q_OBJECT
public:
    explicit TDBText(QWidget* owner = nullptr);
    ~TDBText() override;
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    QString DataField() const;
    void SetDataField(const QString& name);
    // Turns the field's value and its display text into the text shown (display
    // only: the stored value is not touched). None: the display text.
    using DisplayFormat = std::function<QString(const QVariant& value, const QString& text)>;
    void SetDisplayFormat(DisplayFormat format);

private:
    void DataChange();
    std::unique_ptr<FieldDataLink> mDataLink;
    DisplayFormat mDisplayFormat;
};

// One-line edit of one column. Typing starts editing the record; the text is
// written when the box is left or the record is posted; Escape shows the record again.
class TDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* owner = nullptr);
    ~TDBEdit() override;
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    QString DataField() const;
    void SetDataField(const QString& name);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    std::function<void()> OnExit; // after the text has been written on leaving

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void DataChange();
    void EditingChange();
    bool WriteOnExit();
    std::unique_ptr<FieldDataLink> mDataLink;
    bool mDisplaying = false;
    bool mExitWritten = false;
    bool mExitOk = true;
};

// A list of fixed items; the item equal to the column's text (case ignored) is
// selected, no item for any other text. Picking an item starts editing the
// record; its text is written when the list is left or the record is posted.
class TDBListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TDBListBox(QWidget* owner = nullptr);
    ~TDBListBox() override;
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    QString DataField() const;
    void SetDataField(const QString& name);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    std::function<void()> OnExit; // after the choice has been written on leaving

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void DataChange();
    void UpdateData();
    bool StartEdit();
    bool WriteOnExit();
    std::unique_ptr<FieldDataLink> mDataLink;
    bool mExitWritten = false;
    bool mExitOk = true;
};

// A read-only grid of one column over all records, in the table's order, with a
// title row and a record indicator. Clicking a row moves the table there.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* owner = nullptr);
    ~TDBGrid() override;
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    void SetColumn(const QString& field, const QString& title, int width);
    QString DataField() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Refresh();
    std::unique_ptr<FieldDataLink> mDataLink;
    DBGridModel* mModel;
};

// Buttons First, Prior, Next, Last and Insert; each does its table action and
// then runs OnClick. A failing action reports its error and skips OnClick.
class TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert };

    explicit TDBNavigator(QWidget* owner = nullptr);
    ~TDBNavigator() override;
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    QAbstractButton* ButtonOf(Button b) const { return mButtons[b]; }
    void BtnClick(Button b);

    std::function<void()> OnClick;

private:
    void UpdateButtons();
    std::unique_ptr<FieldDataLink> mDataLink;
    QAbstractButton* mButtons[5];
};

} // namespace vetra
