/*
 * Makes a fresh directory under the system's temporary path, where a test writes and reads files
 * byte for byte. The folder lives as long as the object, and copying is deleted because a second
 * owner would remove the folder while the first still used it.
 */
#pragma once
// A temporary folder for one test, removed with its files afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace vetra {

class TempDir
{
public:
    TempDir()
    {
        std::random_device rd;
        Path = std::filesystem::temp_directory_path() /
               ("vetra-engine-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(Path);
    }
    ~TempDir()
    {
        // With an error_code a failed removal cannot throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (Path / name).string(); }

    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(Path / name, std::ios::binary);
        out << text;
        return File(name);
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path Path;
};

} // namespace vetra
