#pragma once
#include "CliCommand.h"

// vetra-cli demography --db FILE [--params FILE] [--sex S] [--race R]
// [--model LIST] [--bootstrap N] [--seed S] [--out DIR]: the sample's
// age-at-death distribution from every record's likelihood curve.
namespace vetra
{

class DemographyCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
