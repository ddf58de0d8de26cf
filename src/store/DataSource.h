#pragma once
// Connects data-aware controls (through their FieldDataLinks) to one table.

#include <vector>

namespace vetra {

class SkeletonTable;
class FieldDataLink;

class DataSource
{
public:
    explicit DataSource(SkeletonTable* dataSet = nullptr);
    ~DataSource(); // detaches its links
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    SkeletonTable* dataSet() const;
    void setDataSet(SkeletonTable* t);

    // Notifications from the table, passed on to every link.
    void notifyDataChange();
    void notifyFieldChange(int column, const FieldDataLink* writer);
    void notifyEditingChange();
    void notifyActiveChange();
    void updateRecord(); // before a post: every link writes its control's value

private:
    friend class FieldDataLink;
    friend class SkeletonTable;
    void attach(FieldDataLink* link);
    void detach(FieldDataLink* link);
    void tableGone(); // the table is destroyed before its data source

    SkeletonTable* mDataSet = nullptr;
    std::vector<FieldDataLink*> mLinks;
};

} // namespace vetra
