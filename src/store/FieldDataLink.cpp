#include "FieldDataLink.h"

#include "DataSource.h"
#include "EngineErrors.h"

namespace vetra {

FieldDataLink::FieldDataLink() = default;

FieldDataLink::~FieldDataLink()
{
    if (FDataSource)
        FDataSource->detach(this);
}

DataSource* FieldDataLink::dataSource() const
{
    return FDataSource;
}

void FieldDataLink::setDataSource(DataSource* s)
{
    if (FDataSource == s)
        return;
    if (FDataSource)
        FDataSource->detach(this);
    FDataSource = s;
    if (FDataSource)
        FDataSource->attach(this);
    activeChanged();
    dataChanged();
}

QString FieldDataLink::fieldName() const
{
    return FFieldName;
}

void FieldDataLink::setFieldName(const QString& name)
{
    if (FFieldName == name)
        return;
    FFieldName = name;
    dataChanged();
}

SkeletonTable* FieldDataLink::dataSet() const
{
    return FDataSource ? FDataSource->dataSet() : nullptr;
}

bool FieldDataLink::active() const
{
    return dataSet() && dataSet()->isActive();
}

bool FieldDataLink::editing() const
{
    if (!active() || FReadOnly)
        return false;
    const DataSetState s = dataSet()->state();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

bool FieldDataLink::readOnly() const
{
    return FReadOnly;
}

void FieldDataLink::setReadOnly(bool readOnly)
{
    if (FReadOnly == readOnly)
        return;
    FReadOnly = readOnly;
    editingChanged();
}

bool FieldDataLink::edit()
{
    if (FReadOnly || !active())
        return false;
    if (!editing())
        dataSet()->edit();
    return editing();
}

void FieldDataLink::modified()
{
    FModified = true;
}

bool FieldDataLink::isModified() const
{
    return FModified;
}

void FieldDataLink::reset()
{
    dataChanged();
}

void FieldDataLink::updateRecord()
{
    if (!FModified)
        return;
    if (OnUpdateData)
        OnUpdateData();
    FModified = false;
}

FieldType FieldDataLink::fieldType() const
{
    if (!dataSet())
        throw ETableError("Field '" + FFieldName.toStdString() + "' has no data set");
    return dataSet()->fieldType(FFieldName);
}

QVariant FieldDataLink::value() const
{
    if (!active() || FFieldName.isEmpty())
        return {};
    return dataSet()->value(FFieldName);
}

QString FieldDataLink::displayText() const
{
    if (!active() || FFieldName.isEmpty())
        return {};
    return dataSet()->displayText(FFieldName);
}

void FieldDataLink::setText(const QString& text)
{
    if (!dataSet())
        throw ETableError("Field '" + FFieldName.toStdString() + "' has no data set");
    dataSet()->setTextByLink(this, FFieldName, text);
}

void FieldDataLink::sourceGone()
{
    FDataSource = nullptr;
    activeChanged();
}

void FieldDataLink::dataChanged()
{
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void FieldDataLink::fieldChanged(int column, const FieldDataLink* writer)
{
    if (writer == this || this->column() != column)
        return;
    dataChanged();
}

void FieldDataLink::editingChanged()
{
    const bool now = editing();
    if (now == FEditing)
        return;
    FEditing = now;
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
    return dataSet() ? dataSet()->fieldIndex(FFieldName) : -1;
}

} // namespace vetra
