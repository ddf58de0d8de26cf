#pragma once
// The store's own failures, beside the table error they refine.

#include "EngineErrors.h"

namespace vetra
{

// The server asked for a password and none (or a wrong one) was given. The
// message is the server's, which never repeats the password.
class EPasswordRequired : public ETableError
{
public:
    using ETableError::ETableError;
};

// The server could not be reached: nothing listens at its address, or it
// is starting or stopping. The message is libpq's, which says why.
class EServerUnreachable : public ETableError
{
public:
    using ETableError::ETableError;
};

// The server dropped the connection (a restart, a crash) before a write was
// done: nothing was written, the record being edited keeps its changes, and
// after SkeletonTable::reconnect() the write may be tried again.
class EConnectionLost : public ETableWriteError
{
public:
    using ETableWriteError::ETableWriteError;
};

// A post found its record changed by someone else since it was read: nothing
// was written, the record being edited keeps its changes.
class ERecordChanged : public ETableError
{
public:
    using ETableError::ETableError;
};

// A post found its record deleted by someone else since it was read: nothing was
// written; the edit can only be dropped (SkeletonTable::cancel).
class ERecordGone : public ETableError
{
public:
    using ETableError::ETableError;
};

} // namespace vetra
