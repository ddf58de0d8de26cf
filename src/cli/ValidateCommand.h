#pragma once
#include "CliCommand.h"

#include <string>

namespace vetra
{

// vetra-cli validate --params FILE --sample CSV [--hazard H] [--plot FILE]:
// accuracy of the analysis on a known-age sample; with --folds K, accuracy of
// the fit by cross-validation on the sample.
class ValidateCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);

private:
    static int compare(const CliOptions& options, const QString& a, const QString& b,
                       const QString& samplePath, const std::string& hazard);
    static int crossValidate(const CliOptions& options, const QString& samplePath,
                             const std::string& hazard, const QString& plot);
};

} // namespace vetra
