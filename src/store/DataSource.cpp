/*
 * Relays a table's notifications to the links registered here and keeps table and source pointing
 * at each other. It owns neither side: the destructor tells both that the source is going, and
 * tableGone() covers a table that is destroyed first.
 */
#include "DataSource.h"

#include "FieldDataLink.h"
#include "SkeletonTable.h"

#include <algorithm>

namespace vetra {

DataSource::DataSource(SkeletonTable* dataSet)
{
    setDataSet(dataSet);
}

DataSource::~DataSource()
{
    if (mDataSet)
        mDataSet->detach(this);
    // Walks a copy, so a link that detaches itself in response does not disturb the loop.
    for (FieldDataLink* link : std::vector<FieldDataLink*>(mLinks))
        link->sourceGone();
}

SkeletonTable* DataSource::dataSet() const
{
    return mDataSet;
}

void DataSource::setDataSet(SkeletonTable* t)
{
    // Setting the same table again must neither attach twice nor notify.
    if (mDataSet == t)
        return;
    if (mDataSet)
        mDataSet->detach(this);
    mDataSet = t;
    if (mDataSet)
        mDataSet->attach(this);
    // Sent once the new pointer is in place, so a link that asks for dataSet() gets the new table,
    // or null.
    notifyActiveChange();
    notifyDataChange();
}

// A handler may detach or destroy a link while the others are told.
template <typename F> static void forEachLink(const std::vector<FieldDataLink*>& links, F f)
{
    // The copy fixes the order of the walk and the live list decides who is still told: if A's
    // handler detaches B, B is not found and its pointer is never followed. A link attached
    // meanwhile is not told this time.
    const std::vector<FieldDataLink*> copy = links;
    for (FieldDataLink* link : copy)
        if (std::find(links.begin(), links.end(), link) != links.end())
            f(link);
}

void DataSource::notifyDataChange()
{
    forEachLink(mLinks, [](FieldDataLink* l) { l->dataChanged(); });
}

void DataSource::notifyFieldChange(int column, const FieldDataLink* writer)
{
    forEachLink(mLinks, [&](FieldDataLink* l) { l->fieldChanged(column, writer); });
}

void DataSource::notifyEditingChange()
{
    forEachLink(mLinks, [](FieldDataLink* l) { l->editingChanged(); });
}

void DataSource::notifyActiveChange()
{
    forEachLink(mLinks, [](FieldDataLink* l) { l->activeChanged(); });
}

void DataSource::updateRecord()
{
    forEachLink(mLinks, [](FieldDataLink* l) { l->updateRecord(); });
}

void DataSource::attach(FieldDataLink* link)
{
    if (std::find(mLinks.begin(), mLinks.end(), link) == mLinks.end())
        mLinks.push_back(link);
}

void DataSource::detach(FieldDataLink* link)
{
    mLinks.erase(std::remove(mLinks.begin(), mLinks.end(), link), mLinks.end());
}

void DataSource::tableGone()
{
    // Cleared before the links are told, so none reaches the dying table through dataSet().
    mDataSet = nullptr;
    notifyActiveChange();
}

} // namespace vetra
