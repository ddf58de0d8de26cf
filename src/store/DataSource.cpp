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
    if (FDataSet)
        FDataSet->detach(this);
    for (FieldDataLink* link : std::vector<FieldDataLink*>(FLinks))
        link->sourceGone();
}

SkeletonTable* DataSource::dataSet() const
{
    return FDataSet;
}

void DataSource::setDataSet(SkeletonTable* t)
{
    if (FDataSet == t)
        return;
    if (FDataSet)
        FDataSet->detach(this);
    FDataSet = t;
    if (FDataSet)
        FDataSet->attach(this);
    notifyActiveChange();
    notifyDataChange();
}

// A handler may detach or destroy a link while the others are told.
template <typename F> static void forEachLink(const std::vector<FieldDataLink*>& links, F f)
{
    const std::vector<FieldDataLink*> copy = links;
    for (FieldDataLink* link : copy)
        if (std::find(links.begin(), links.end(), link) != links.end())
            f(link);
}

void DataSource::notifyDataChange()
{
    forEachLink(FLinks, [](FieldDataLink* l) { l->dataChanged(); });
}

void DataSource::notifyFieldChange(int column, const FieldDataLink* writer)
{
    forEachLink(FLinks, [&](FieldDataLink* l) { l->fieldChanged(column, writer); });
}

void DataSource::notifyEditingChange()
{
    forEachLink(FLinks, [](FieldDataLink* l) { l->editingChanged(); });
}

void DataSource::notifyActiveChange()
{
    forEachLink(FLinks, [](FieldDataLink* l) { l->activeChanged(); });
}

void DataSource::updateRecord()
{
    forEachLink(FLinks, [](FieldDataLink* l) { l->updateRecord(); });
}

void DataSource::attach(FieldDataLink* link)
{
    if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end())
        FLinks.push_back(link);
}

void DataSource::detach(FieldDataLink* link)
{
    FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
}

void DataSource::tableGone()
{
    FDataSet = nullptr;
    notifyActiveChange();
}

} // namespace vetra
