#pragma once
// The fixed layout of the skeleton table: the 108 columns the program names, in
// table order, with their declared SQL types, and the scored traits with the
// highest stage their range editor accepts.

#include <QString>
#include <QStringList>

#include <vector>

namespace vetra {

struct SkeletonColumn {
    QString name;    // upper case, e.g. "DATA_PUB_RELIEF_R_LOW"
    QString sqlType; // declared type when the table is created
};

struct SkeletonTrait {
    QString stem;    // e.g. "DATA_PUB_RELIEF"
    QString label;   // caption on the database page
    int limit;       // highest stage accepted
    bool paired;     // left and right side (four columns) or one pair
    QString complex; // "PUBIS", "SUTURES", "AURICULAR"
};

namespace SkeletonColumns
{
const std::vector<SkeletonColumn>& all();             // the 108, in table order
const std::vector<SkeletonTrait>& traits();           // in table order
QStringList scoreColumns(const SkeletonTrait& trait); // LOW/UPPER pairs, right side first
QStringList resultColumns();                          // the 29 RES_ columns
QString createTableSql();                             // CREATE TABLE TAData (...)
} // namespace SkeletonColumns

} // namespace vetra
