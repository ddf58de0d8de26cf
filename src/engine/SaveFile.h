#pragma once
// The one way Vetra writes a file: the bytes go to a temporary file in the
// target's folder, which is then renamed over the target. A reader never sees
// half a file, and a failed write leaves the old file as it was. Only a
// regular file is replaced: a device, a FIFO, a socket, a folder or a
// symbolic link at the target is refused, so a planted link never makes
// Vetra write the file it points to, and --out /dev/null never replaces the
// system's device.

#include <string>
#include <string_view>

namespace vetra
{

// Why path may not be written, in a sentence that names it ("... is a
// symbolic link; Vetra does not write through links"), or empty when it may:
// nothing is there yet or a regular file is. The folder is not checked.
std::string SavePathProblem(const std::string& path);

// Writes bytes to path as above; the file keeps the permissions of the file
// it replaces (a new one gets those the umask allows). Not synced to disk:
// reports are rewritten per record, and the rename alone already keeps the
// old file whole until the new one replaces it. Throws EInOutError when the
// path is refused ("Cannot write <what> <path>: it is a device, not a regular
// file"), its folder takes no new file ("Cannot create <what> <path>: No
// such file or directory") or the bytes cannot be written; the target is then
// untouched and no temporary file is left behind. what names the kind of
// file in the message ("the report file"), or is empty.
void SaveFile(const std::string& path, std::string_view bytes, const std::string& what = {});

} // namespace vetra
