#pragma once
#include "CliCommand.h"

namespace vetra {

// vetra-cli fit --reference CSV [--template FILE] --out FILE: fits a parameter file
// to a known-age reference sample.
class FitCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
