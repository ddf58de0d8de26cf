#pragma once
#include "CliCommand.h"

namespace vetra {

// vetra-cli import --db FILE CSV: appends one record per CSV row, all or nothing.
class ImportCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
