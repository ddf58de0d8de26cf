// The one way Vetra writes a file, against whatever a shared folder may hold
// at the target: nothing, a regular file, a folder, a FIFO, or a symbolic link
// to a file, a folder or nowhere. The first byte picks what is there and the
// name, the rest is what is written. A regular file or nothing is replaced by
// exactly the bytes; anything else is refused with a message and left as it
// was, the file a link points to untouched; no temporary file is ever left.

#include "EngineErrors.h"
#include "SaveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace vetra;
namespace fs = std::filesystem;

namespace
{

fs::path Root;

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/vetra-fuzz-save-XXXXXX";
    Root = ::mkdtemp(pattern);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int pick = size > 0 ? data[0] : 0;
    const std::string bytes =
        size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
    const fs::path folder = Root / "out";
    const fs::path elsewhere = Root / "elsewhere";
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    fs::create_directories(folder);
    fs::create_directories(elsewhere / "folder");
    Write(elsewhere / "victim", "keep me");

    const char* const names[] = {"1.pdf", "report with blanks.txt", "\xce\xa3\xcf\x84.svg",
                                 "missing-folder/1.png"};
    const fs::path target = folder / names[(pick >> 3) % 4];
    const bool folderMissing = (pick >> 3) % 4 == 3;
    enum Kind { Nothing, Regular, Folder, Fifo, LinkToFile, LinkToFolder, DanglingLink, Count };
    const int kind = folderMissing ? Nothing : pick % Count;
    switch (kind) {
    case Regular:
        Write(target, "old contents");
        break;
    case Folder:
        fs::create_directory(target);
        break;
    case Fifo:
        Check(::mkfifo(target.c_str(), 0600) == 0);
        break;
    case LinkToFile:
        fs::create_symlink(elsewhere / "victim", target);
        break;
    case LinkToFolder:
        fs::create_symlink(elsewhere / "folder", target);
        break;
    case DanglingLink:
        fs::create_symlink(elsewhere / "nowhere", target);
        break;
    default:
        break;
    }

    bool saved = false;
    try {
        SaveFile(target.string(), bytes, "the fuzzed file");
        saved = true;
    } catch (const EInOutError& e) {
        Check(std::string(e.what()).find(target.string()) != std::string::npos);
    }

    const bool replaceable = !folderMissing && (kind == Nothing || kind == Regular);
    Check(saved == replaceable);
    if (saved) {
        Check(fs::is_regular_file(fs::symlink_status(target)));
        Check(Read(target) == bytes);
    } else if (kind == LinkToFile || kind == LinkToFolder || kind == DanglingLink) {
        Check(fs::is_symlink(fs::symlink_status(target)));
    } else if (kind == Folder) {
        Check(fs::is_directory(fs::symlink_status(target)));
    } else if (kind == Fifo) {
        Check(fs::is_fifo(fs::symlink_status(target)));
    }
    Check(Read(elsewhere / "victim") == "keep me");
    Check(!fs::exists(elsewhere / "nowhere"));
    // Nothing but the target in its folder: no temporary file left behind.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    Check(entries == (folderMissing || (kind == Nothing && !saved) ? 0u : 1u));
    return 0;
}
