#pragma once

#include "CliCommand.h"

namespace vetra {

// vetra-cli copy --from DB --to DB [--append]: the whole table to another store.
class CopyCommand
{
public:
    static CliCommand command();
    static int run(const QStringList& args);
};

} // namespace vetra
