#pragma once
#include "CliCommand.h"

namespace vetra {

// vetra-cli simulate --params FILE --n N --seed S ...: draws a known-age
// reference sample from a parameter file, the same for the same seed.
class SimulateCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
