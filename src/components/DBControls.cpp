/*
 * Connects Qt widgets to a field or the records of a table, each through a FieldDataLink of its
 * own. Changes in the data reach a widget through the link's callbacks, which redraw it. In the
 * other direction the edit and the list box first call edit(), then report modified(), and hand
 * over their text when the link calls OnUpdateData; leaving the control triggers updateRecord().
 * The grid and the navigator move the table itself and then show where it stands. Exceptions from
 * starting an edit, writing on exit or moving the record are caught in the event handlers and
 * passed to ControlServices::ReportError.
 */
#include "DBControls.h"

#include "ControlServices.h"
#include "DataSource.h"
#include "FieldDataLink.h"
#include "SkeletonTable.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace vetra
{

namespace
{

// The callbacks capture the control's this pointer. Each destructor clears them first, so nothing
// the link does while it is being destroyed can call into a control that is already partly gone.
void Detach(FieldDataLink& link)
{
    link.OnDataChange = nullptr;
    link.OnEditingChange = nullptr;
    link.OnActiveChange = nullptr;
    link.OnUpdateData = nullptr;
}

// These are the keys that can move the current row of a list, and in TDBListBox moving the row
// changes the field's value.
bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// A focus-out that leaves the control within its window, not a switch of
// windows or a popup.
bool IsLeaving(const QFocusEvent* event)
{
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

} // namespace

// ---- TDBText ------------------------------------------------------------------

TDBText::TDBText(QWidget* owner) : ElidedLabel(owner), mDataLink(std::make_unique<FieldDataLink>())
{
    mDataLink->OnDataChange = [this] { DataChange(); };
    mDataLink->OnActiveChange = [this] { DataChange(); };
}

TDBText::~TDBText()
{
    Detach(*mDataLink);
}

DataSource* TDBText::GetDataSource() const
{
    return mDataLink->dataSource();
}

void TDBText::SetDataSource(DataSource* source)
{
    mDataLink->setDataSource(source);
}

QString TDBText::DataField() const
{
    return mDataLink->fieldName();
}

void TDBText::SetDataField(const QString& name)
{
    mDataLink->setFieldName(name);
}

void TDBText::SetDisplayFormat(DisplayFormat format)
{
    // An empty function returns to the link's own text. The call to DataChange shows the new
    // format at once, without waiting for the data to change.
    mDisplayFormat = std::move(format);
    DataChange();
}

void TDBText::DataChange()
{
    // Without an active link or a field name there is nothing to show, and the label is cleared so
    // that it does not keep the text of an earlier record.
    if (!mDataLink->active() || DataField().isEmpty()) {
        setText(QString());
        return;
    }
    const QString text = mDataLink->displayText();
    // The formatter gets both the raw value and the link's ready text, so it can add to the usual
    // display or build its own from the value.
    setText(mDisplayFormat ? mDisplayFormat(mDataLink->value(), text) : text);
}

// ---- TDBEdit ------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* owner) : QLineEdit(owner), mDataLink(std::make_unique<FieldDataLink>())
{
    mDataLink->OnDataChange = [this] { DataChange(); };
    mDataLink->OnActiveChange = [this] { DataChange(); };
    mDataLink->OnEditingChange = [this] { EditingChange(); };
    mDataLink->OnUpdateData = [this] { mDataLink->setText(text()); };
    // textChanged fires for the user's typing and for setText() alike. mDisplaying tells them
    // apart: without it, showing a record would mark it as modified. A setText() from outside
    // DataChange does count as a change.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!mDisplaying)
            mDataLink->modified();
    });
    // Sets the starting state, because OnEditingChange reports later changes only.
    EditingChange();
}

TDBEdit::~TDBEdit()
{
    Detach(*mDataLink);
}

DataSource* TDBEdit::GetDataSource() const
{
    return mDataLink->dataSource();
}

void TDBEdit::SetDataSource(DataSource* source)
{
    mDataLink->setDataSource(source);
}

QString TDBEdit::DataField() const
{
    return mDataLink->fieldName();
}

void TDBEdit::SetDataField(const QString& name)
{
    mDataLink->setFieldName(name);
}

bool TDBEdit::ReadOnly() const
{
    return mDataLink->readOnly();
}

void TDBEdit::SetReadOnly(bool readOnly)
{
    mDataLink->setReadOnly(readOnly);
    EditingChange();
}

void TDBEdit::DataChange()
{
    // The flag must be up before setText(), which emits textChanged before it returns.
    mDisplaying = true;
    setText(mDataLink->active() && !DataField().isEmpty() ? mDataLink->displayText() : QString());
    mDisplaying = false;
}

void TDBEdit::EditingChange()
{
    // QLineEdit's own read-only flag follows the link's editing state and not ReadOnly(): a field
    // that may be edited is still locked until an edit has begun. keyPressEvent therefore relies
    // on edit() leading to a call here before it passes the key on.
    QLineEdit::setReadOnly(!mDataLink->editing());
}

void TDBEdit::keyPressEvent(QKeyEvent* event)
{
    // Escape drops the pending change only if there is one; otherwise it goes on to the base class
    // like other keys.
    if (event->key() == Qt::Key_Escape && mDataLink->editing() && mDataLink->isModified()) {
        mDataLink->reset();
        selectAll();
        event->accept();
        return;
    }
    // Only keys that would alter the text may start an edit. Arrow keys carry no text, so moving
    // the cursor leaves the record in its present state. Cut and Paste are tested by themselves
    // because their shortcuts yield no printable character.
    const bool changes = (!event->text().isEmpty() && event->text().at(0).isPrint()) ||
                         event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                         event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste);
    if (changes && !mDataLink->readOnly()) {
        // Typing starts editing the record; a refused edit swallows the key.
        try {
            mDataLink->edit();
        } catch (const std::exception& e) {
            ControlServices::ReportError(this, e);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// Hands the text to the record and tells whether that worked. On failure the user is brought back
// to the control with the text selected, and the false result keeps OnExit from being called.
bool TDBEdit::WriteOnExit()
{
    try {
        mDataLink->updateRecord();
        return true;
    } catch (const std::exception& e) {
        selectAll();
        // The focus is in the middle of moving, so taking it back has to wait for the event loop.
        // With this as the timer's context, the call is dropped if the control is deleted first.
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        ControlServices::ReportError(this, e);
        return false;
    }
}

bool TDBEdit::event(QEvent* event)
{
    // Qt sends this event before the focus moves, so the record is written while the control still
    // has it. The result is kept for focusOutEvent, which follows; otherwise the same text would
    // be written, and a failure reported, twice.
    if (event->type() == QEvent::FocusAboutToChange && hasFocus()) {
        mExitOk = WriteOnExit();
        mExitWritten = true;
    }
    return QLineEdit::event(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event)
{
    if (IsLeaving(event)) {
        // If no earlier event did the writing, it happens here. The flag is then cleared so that
        // the next exit writes anew.
        const bool ok = mExitWritten ? mExitOk : WriteOnExit();
        mExitWritten = false;
        QLineEdit::focusOutEvent(event);
        // OnExit runs last, after the base class has finished with the event, and only when the
        // record accepted the value.
        if (ok && OnExit)
            OnExit();
        return;
    }
    QLineEdit::focusOutEvent(event);
}

// ---- TDBListBox ---------------------------------------------------------------

TDBListBox::TDBListBox(QWidget* owner)
    : QListWidget(owner), mDataLink(std::make_unique<FieldDataLink>())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    mDataLink->OnDataChange = [this] { DataChange(); };
    mDataLink->OnActiveChange = [this] { DataChange(); };
    mDataLink->OnUpdateData = [this] { UpdateData(); };
}

TDBListBox::~TDBListBox()
{
    Detach(*mDataLink);
}

DataSource* TDBListBox::GetDataSource() const
{
    return mDataLink->dataSource();
}

void TDBListBox::SetDataSource(DataSource* source)
{
    mDataLink->setDataSource(source);
}

QString TDBListBox::DataField() const
{
    return mDataLink->fieldName();
}

void TDBListBox::SetDataField(const QString& name)
{
    mDataLink->setFieldName(name);
}

bool TDBListBox::ReadOnly() const
{
    return mDataLink->readOnly();
}

void TDBListBox::SetReadOnly(bool readOnly)
{
    mDataLink->setReadOnly(readOnly);
}

void TDBListBox::DataChange()
{
    const QString value =
        mDataLink->active() && !DataField().isEmpty() ? mDataLink->displayText() : QString();
    // The first item equal to the field's text wins, ignoring case, so a stored "yes" selects an
    // item "Yes".
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
        if (item(i)->text().compare(value, Qt::CaseInsensitive) == 0)
            found = i;
    // Showing the record's value is not a pick by the user, so listeners to the list's signals
    // must not hear of it.
    const QSignalBlocker block(this);
    if (found >= 0) {
        setCurrentRow(found);
    } else {
        // With neither a selection nor a current row, UpdateData would write an empty text and not
        // the item left over from another record.
        clearSelection();
        setCurrentRow(-1);
    }
    viewport()->update();
}

void TDBListBox::UpdateData()
{
    // A current row is not enough, since an item can be current without being selected; in that
    // case the field gets an empty text.
    const QListWidgetItem* chosen = currentRow() >= 0 ? item(currentRow()) : nullptr;
    mDataLink->setText(chosen && chosen->isSelected() ? chosen->text() : QString());
}

// Turns both kinds of refusal into false: edit() returning false, and edit() throwing, which is
// also reported. Callers must then leave the selection alone.
bool TDBListBox::StartEdit()
{
    try {
        return mDataLink->edit();
    } catch (const std::exception& e) {
        ControlServices::ReportError(this, e);
        return false;
    }
}

void TDBListBox::mousePressEvent(QMouseEvent* event)
{
    // The edit starts before the base class changes the selection, so after a refusal the list
    // still shows the record's value.
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) {
        // A pick the record cannot take is refused.
        if (!StartEdit())
            return;
        QListWidget::mousePressEvent(event);
        mDataLink->modified();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void TDBListBox::keyPressEvent(QKeyEvent* event)
{
    if (IsNavigationKey(event->key())) {
        if (!StartEdit())
            return;
        // The row is remembered so that a key which moves nothing, such as Up on the first row,
        // does not mark the field as modified.
        const int before = currentRow();
        const QListWidgetItem* current = before >= 0 ? item(before) : nullptr;
        if ((!current || !current->isSelected()) && count() > 0) {
            // Without a selection the first key picks an end of the list.
            setCurrentRow(event->key() == Qt::Key_End ? count() - 1 : 0);
            // The key is used up by this first pick. With five items and none selected, Down
            // chooses row 0 and End row 4; passing the key on as well would move a further step.
            mDataLink->modified();
            return;
        }
        QListWidget::keyPressEvent(event);
        if (currentRow() != before)
            mDataLink->modified();
        return;
    }
    QListWidget::keyPressEvent(event);
}

bool TDBListBox::WriteOnExit()
{
    try {
        mDataLink->updateRecord();
        return true;
    } catch (const std::exception& e) {
        // As in TDBEdit, the focus can be taken back only after the current change of focus is
        // over.
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        ControlServices::ReportError(this, e);
        return false;
    }
}

bool TDBListBox::event(QEvent* event)
{
    // Works in the same pair with focusOutEvent as in TDBEdit: write before the focus moves, keep
    // the result, and use it when the focus has gone.
    if (event->type() == QEvent::FocusAboutToChange && hasFocus()) {
        mExitOk = WriteOnExit();
        mExitWritten = true;
    }
    return QListWidget::event(event);
}

void TDBListBox::focusOutEvent(QFocusEvent* event)
{
    if (IsLeaving(event)) {
        const bool ok = mExitWritten ? mExitOk : WriteOnExit();
        mExitWritten = false;
        QListWidget::focusOutEvent(event);
        if (ok && OnExit)
            OnExit();
        return;
    }
    QListWidget::focusOutEvent(event);
}

// ---- TDBGrid ------------------------------------------------------------------

// Rows are the table's records; the record indicator is the vertical header.
class DBGridModel : public QAbstractTableModel
{
public:
    // The model keeps only a reference, so the link must exist for as long as a view reads from
    // the model.
    explicit DBGridModel(FieldDataLink& link, QObject* parent)
        : QAbstractTableModel(parent), mLink(link)
    {
    }
    QString Title;

    // A full reset makes the view ask for everything again, and costs it the selection and column
    // width, which TDBGrid::Refresh puts back.
    void Reload()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        SkeletonTable* t = mLink.dataSet();
        // A valid parent means a cell, and cells of a flat table have no children. A closed or
        // absent table has no rows.
        return parent.isValid() || !t || !t->isActive() ? 0 : t->recordCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 1;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        SkeletonTable* t = mLink.dataSet();
        if (role != Qt::DisplayRole || !t || mLink.fieldName().isEmpty())
            return {};
        // The current record shows its edit buffer, the others what is stored.
        if (index.row() == t->recNo())
            return mLink.displayText();
        return SkeletonTable::formatValue(t->valueAt(index.row(), mLink.fieldName()));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (o == Qt::Horizontal)
            return Title;
        SkeletonTable* t = mLink.dataSet();
        // Record numbers count from 0, like the model's rows, so the two compare directly. The
        // other rows get an empty text, which keeps row numbers out of the header.
        if (!t || section != t->recNo())
            return QString();
        switch (t->state()) {
        case DataSetState::Insert:
            return QStringLiteral("*");
        case DataSetState::Edit:
            return QStringLiteral("I");
        default:
            return QStringLiteral("\u25B6");
        }
    }

private:
    FieldDataLink& mLink;
};

// The model is built from *mDataLink. Members are initialised in the order of their declaration,
// so mDataLink has to be declared before mModel.
TDBGrid::TDBGrid(QWidget* owner)
    : QTableView(owner), mDataLink(std::make_unique<FieldDataLink>()),
      mModel(new DBGridModel(*mDataLink, this))
{
    setModel(mModel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(fontMetrics().height() + 2);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsClickable(false);
    mDataLink->OnDataChange = [this] { Refresh(); };
    mDataLink->OnActiveChange = [this] { Refresh(); };
    // The start or end of an edit changes no row, but it does change the mark in the vertical
    // header.
    mDataLink->OnEditingChange = [this] { Refresh(); };
}

TDBGrid::~TDBGrid()
{
    Detach(*mDataLink);
    setModel(nullptr); // the model reads through the link, which goes first
}

DataSource* TDBGrid::GetDataSource() const
{
    return mDataLink->dataSource();
}

void TDBGrid::SetDataSource(DataSource* source)
{
    mDataLink->setDataSource(source);
}

QString TDBGrid::DataField() const
{
    return mDataLink->fieldName();
}

void TDBGrid::SetColumn(const QString& field, const QString& title, int width)
{
    mModel->Title = title;
    mDataLink->setFieldName(field);
    Refresh();
    // The width comes last because Refresh restores the one the column had before.
    setColumnWidth(0, width);
}

void TDBGrid::Refresh()
{
    // Must be read before the reset, after which the header may have gone back to its default
    // width.
    const int width = columnWidth(0);
    mModel->Reload();
    if (width > 0)
        setColumnWidth(0, width);
    SkeletonTable* t = mDataLink->dataSet();
    // -1 stands for no record to highlight, when there is no table or it is closed.
    const int row = t && t->isActive() ? t->recNo() : -1;
    // The highlight follows the table here, so listeners to the selection model must not take it
    // for a choice by the user.
    const QSignalBlocker block(selectionModel());
    if (row >= 0) {
        selectRow(row);
        scrollTo(mModel->index(row, 0));
    } else {
        clearSelection();
    }
}

void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    SkeletonTable* t = mDataLink->dataSet();
    if (event->button() == Qt::LeftButton && index.isValid() && t && t->isActive()) {
        // A click moves the table and not the view's own selection; the highlight follows when the
        // link reports the change. A click on the current record does nothing, so it leaves an
        // edit in progress undisturbed.
        if (index.row() != t->recNo()) {
            try {
                t->moveTo(index.row());
            } catch (const std::exception& e) {
                Refresh(); // the move was refused: the indicator stays
                ControlServices::ReportError(this, e);
            }
        }
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

// ---- TDBNavigator -------------------------------------------------------------

TDBNavigator::TDBNavigator(QWidget* owner)
    : QWidget(owner), mDataLink(std::make_unique<FieldDataLink>())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The order must match the Button enumeration: the index is cast to Button for the click, and
    // UpdateButtons finds the buttons by the same values.
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
    } buttons[5] = {
        {"First", "|<", "First record"},  {"Prior", "<", "Prior record"},
        {"Next", ">", "Next record"},     {"Last", ">|", "Last record"},
        {"Insert", "+", "Insert record"},
    };
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(buttons[i].caption), this);
        b->setObjectName(QString::fromLatin1(buttons[i].name));
        b->setToolTip(QString::fromLatin1(buttons[i].hint));
        // A click leaves the focus where it is, so using the navigator does not by itself make an
        // edit control run its exit code.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        mButtons[i] = b;
        connect(b, &QPushButton::clicked, this, [this, i] { BtnClick(Button(i)); });
    }
    mDataLink->OnDataChange = [this] { UpdateButtons(); };
    mDataLink->OnActiveChange = [this] { UpdateButtons(); };
    mDataLink->OnEditingChange = [this] { UpdateButtons(); };
    UpdateButtons();
}

TDBNavigator::~TDBNavigator()
{
    Detach(*mDataLink);
}

DataSource* TDBNavigator::GetDataSource() const
{
    return mDataLink->dataSource();
}

void TDBNavigator::SetDataSource(DataSource* source)
{
    mDataLink->setDataSource(source);
    UpdateButtons();
}

void TDBNavigator::BtnClick(Button b)
{
    SkeletonTable* t = mDataLink->dataSet();
    if (!t || !t->isActive())
        return;
    try {
        switch (b) {
        case nbFirst:
            t->first();
            break;
        case nbPrior:
            t->prior();
            break;
        case nbNext:
            t->next();
            break;
        case nbLast:
            t->last();
            break;
        case nbInsert:
            t->insert();
            break;
        }
        // The buttons are brought up to date before OnClick, so its handler sees them in their new
        // state. An exception from the handler is caught below too and reported like a refused
        // move.
        UpdateButtons();
        if (OnClick)
            OnClick();
    } catch (const std::exception& e) {
        // The table may have changed its position or state before it threw, so the buttons are set
        // again from where it stands now.
        UpdateButtons();
        ControlServices::ReportError(this, e);
    }
}

void TDBNavigator::UpdateButtons()
{
    SkeletonTable* t = mDataLink->dataSet();
    // The tests below depend on active being evaluated first: it keeps bof() and eof() from being
    // called without a table. Insert needs nothing more than an open table, so an empty one can
    // take its first record.
    const bool active = t && t->isActive();
    const bool up = active && !t->bof();
    const bool down = active && !t->eof();
    mButtons[nbFirst]->setEnabled(up);
    mButtons[nbPrior]->setEnabled(up);
    mButtons[nbNext]->setEnabled(down);
    mButtons[nbLast]->setEnabled(down);
    mButtons[nbInsert]->setEnabled(active);
}

} // namespace vetra
