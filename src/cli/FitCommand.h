#pragma once
#include "CliCommand.h"

// vetra-cli fit --reference CSV [--template FILE] --out FILE: fits a parameter file
// to a known-age reference sample.
class FitCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};
