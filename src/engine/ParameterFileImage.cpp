#include "ParameterFileImage.h"

#include <fstream>
#include <sstream>

namespace vetra {

std::unique_ptr<ParameterFileImage> ParameterFileImage::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::make_unique<ParameterFileImage>(bytes.str());
}

} // namespace vetra
