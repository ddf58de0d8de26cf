/*
 * Loads a whole file in binary mode, in blocks of up to 64 KiB, and wraps the bytes in an image.
 */
#include "ParameterFileImage.h"

#include <cstdio>

namespace vetra {

bool ParameterFileImage::ReadBytes(const std::string& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    // A zero from fread means end of file or error; only ferror tells which.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

std::unique_ptr<ParameterFileImage> ParameterFileImage::Read(const std::string& path)
{
    std::string bytes;
    if (!ReadBytes(path, bytes))
        return nullptr;
    return std::make_unique<ParameterFileImage>(std::move(bytes));
}

} // namespace vetra
