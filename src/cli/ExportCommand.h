#pragma once
#include "CliCommand.h"

namespace vetra {

// vetra-cli export --db FILE [--format csv|json]: every record on stdout.
class ExportCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
