/*
 * Joins a control to one column of the table behind a data source. Requests from the control go
 * down through dataSet(), which is looked up afresh on each call, and news comes back through the
 * private handlers, which DataSource may call as a friend and which run the On... callbacks where
 * these are set. Two flags carry state between calls: mModified marks text not yet written, and
 * mEditing holds the editing state last reported.
 */
#include "FieldDataLink.h"

#include "DataSource.h"
#include "EngineErrors.h"

namespace vetra {

FieldDataLink::FieldDataLink() = default;

FieldDataLink::~FieldDataLink()
{
    if (mDataSource)
        mDataSource->detach(this);
}

DataSource* FieldDataLink::dataSource() const
{
    return mDataSource;
}

void FieldDataLink::setDataSource(DataSource* s)
{
    if (mDataSource == s)
        return;
    if (mDataSource)
        mDataSource->detach(this);
    mDataSource = s;
    if (mDataSource)
        mDataSource->attach(this);
    // The control hears of the new open and editing state before it is told to redisplay.
    // dataChanged() also clears mModified, so text not yet written is dropped when the source
    // changes.
    activeChanged();
    dataChanged();
}

QString FieldDataLink::fieldName() const
{
    return mFieldName;
}

void FieldDataLink::setFieldName(const QString& name)
{
    if (mFieldName == name)
        return;
    mFieldName = name;
    dataChanged();
}

SkeletonTable* FieldDataLink::dataSet() const
{
    return mDataSource ? mDataSource->dataSet() : nullptr;
}

bool FieldDataLink::active() const
{
    return dataSet() && dataSet()->isActive();
}

bool FieldDataLink::editing() const
{
    if (!active() || mReadOnly)
        return false;
    const DataSetState s = dataSet()->state();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

bool FieldDataLink::readOnly() const
{
    return mReadOnly;
}

void FieldDataLink::setReadOnly(bool readOnly)
{
    if (mReadOnly == readOnly)
        return;
    mReadOnly = readOnly;
    editingChanged();
}

bool FieldDataLink::edit()
{
    if (mReadOnly || !active())
        return false;
    if (!editing())
        dataSet()->Edit();
    return editing();
}

void FieldDataLink::modified()
{
    mModified = true;
}

bool FieldDataLink::isModified() const
{
    return mModified;
}

void FieldDataLink::reset()
{
    dataChanged();
}

void FieldDataLink::updateRecord()
{
    if (!mModified)
        return;
    if (OnUpdateData)
        OnUpdateData();
    // Cleared only after the callback has returned: if OnUpdateData throws, the link still counts
    // as modified and the next updateRecord() tries again.
    mModified = false;
}

FieldType FieldDataLink::fieldType() const
{
    if (!dataSet())
        throw ETableError("Field '" + mFieldName.toStdString() + "' has no data set");
    return dataSet()->fieldType(mFieldName);
}

QVariant FieldDataLink::value() const
{
    if (!active() || mFieldName.isEmpty())
        return {};
    return dataSet()->value(mFieldName);
}

QString FieldDataLink::displayText() const
{
    if (!active() || mFieldName.isEmpty())
        return {};
    return dataSet()->displayText(mFieldName);
}

void FieldDataLink::setText(const QString& text)
{
    if (!dataSet())
        throw ETableError("Field '" + mFieldName.toStdString() + "' has no data set");
    dataSet()->setTextByLink(this, mFieldName, text);
}

void FieldDataLink::sourceGone()
{
    // Cleared first, so that active() and editing() already answer false when the callbacks run.
    mDataSource = nullptr;
    activeChanged();
}

void FieldDataLink::dataChanged()
{
    mModified = false;
    if (OnDataChange)
        OnDataChange();
}

void FieldDataLink::fieldChanged(int column, const FieldDataLink* writer)
{
    // setText() passes this link as the writer, so a control's own write does not make it
    // redisplay.
    if (writer == this || this->column() != column)
        return;
    dataChanged();
}

void FieldDataLink::editingChanged()
{
    const bool now = editing();
    if (now == mEditing)
        return;
    mEditing = now;
    if (OnEditingChange)
        OnEditingChange();
}

void FieldDataLink::activeChanged()
{
    if (OnActiveChange)
        OnActiveChange();
    editingChanged();
}

int FieldDataLink::column() const
{
    return dataSet() ? dataSet()->fieldIndex(mFieldName) : -1;
}

} // namespace vetra
