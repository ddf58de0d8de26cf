#pragma once
#include "CliCommand.h"

namespace vetra {

// vetra-cli validate --params FILE --sample CSV [--hazard H] [--plot FILE]:
// accuracy of the analysis on a known-age sample.
class ValidateCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
