#pragma once
// vetra-cli history: the rows of TAData_History, as CSV or JSON.

#include "CliCommand.h"

namespace vetra
{

namespace HistoryCommand
{
CliCommand command();
int run(const QStringList& args);
} // namespace HistoryCommand

} // namespace vetra
