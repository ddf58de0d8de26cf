#pragma once
// vetra-cli report: the case report of one record as PDF.

#include "CliCommand.h"

namespace vetra
{

namespace ReportCommand
{
CliCommand command();
int run(const QStringList& args);
// The page size of --page ("a4" or "letter"); the locale's when empty.
// Throws UsageError for another value.
int pageSizeOption(const QString& value);

} // namespace ReportCommand

} // namespace vetra
