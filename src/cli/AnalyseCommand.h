#pragma once
#include "CliCommand.h"

namespace vetra {

// vetra-cli analyse: the calculation of the window, record after record.
class AnalyseCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
