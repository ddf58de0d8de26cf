#pragma once
// Runs the real vetra-cli executable on files in a temporary folder.

#include "Csv.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vetra {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& args);
QString examplesDir();
QString readText(const QString& file);
void writeText(const QString& file, const QString& text);

// An exported CSV table: rows of column -> cell, in table order.
using CsvTable = std::vector<std::map<QString, QString>>;
CsvTable parseTable(const QString& csv);

class CliFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Imports csv text into a fresh database and returns its path.
    QString importText(const QString& csv, const QString& name = QStringLiteral("t.db"));
    CsvTable exportTable(const QString& db);
    QTemporaryDir dir;
};

} // namespace vetra
