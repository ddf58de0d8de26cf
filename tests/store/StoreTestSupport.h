#pragma once
// Real SQLite files in a temporary folder, and a second, independent
// connection to look at what the table actually wrote.

#include "SkeletonTable.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace vetra {

class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    QString path(const QString& name = QStringLiteral("TAData.db")) const;
    // Opens `table` on a fresh file holding records named `names`, one per row.
    void openWithNames(SkeletonTable& table, const QStringList& names);

    QTemporaryDir dir;
};

// One statement on its own connection; returns the first column of the first row.
QVariant sqlValue(const QString& file, const QString& sql);
void sqlExec(const QString& file, const QString& sql);
QByteArray fileBytes(const QString& file);

} // namespace vetra
