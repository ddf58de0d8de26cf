#pragma once
// vetra-cli verify: the history checked against itself (its hash chain) and
// against the records (replayed), and a filed PDF against its sign-off.

#include "CliCommand.h"

namespace vetra
{

namespace VerifyCommand
{
CliCommand command();
int run(const QStringList& args);
} // namespace VerifyCommand

} // namespace vetra
