#pragma once
// Binds one control to one column of a data source: the control is told when
// to redisplay, when editing starts or stops, when the table opens or closes,
// and when to write its value before a post.

#include "SkeletonTable.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace vetra {

class DataSource;

class FieldDataLink
{
public:
    FieldDataLink();
    ~FieldDataLink();
    FieldDataLink(const FieldDataLink&) = delete;
    FieldDataLink& operator=(const FieldDataLink&) = delete;

    DataSource* dataSource() const;
    void setDataSource(DataSource* s);
    QString fieldName() const;
    void setFieldName(const QString& name);
    SkeletonTable* dataSet() const; // nullptr without a data source
    bool active() const;            // the table is open
    bool editing() const;           // table in Edit/Insert and link not read-only
    bool readOnly() const;
    void setReadOnly(bool readOnly);
    bool edit(); // puts the table in edit state if allowed; returns editing()
    void modified();
    bool isModified() const;
    void reset();        // redisplay: OnDataChange, modified cleared
    void updateRecord(); // if modified: OnUpdateData, modified cleared
    FieldType fieldType() const;
    QVariant value() const;
    QString displayText() const;
    void setText(const QString& text); // writes its column (table must be editing)

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnActiveChange;
    std::function<void()> OnUpdateData;

private:
    friend class DataSource;
    void sourceGone();
    void dataChanged();
    void fieldChanged(int column, const FieldDataLink* writer);
    void editingChanged();
    void activeChanged();
    int column() const; // index of its column, -1 when unknown

    DataSource* mDataSource = nullptr;
    QString mFieldName;
    bool mReadOnly = false;
    bool mModified = false;
    bool mEditing = false;
};

} // namespace vetra
