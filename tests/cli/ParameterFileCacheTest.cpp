// The parameter file of a batch is read once and again whenever it changes:
// a record always gets the file as it is when the record is set up.

#include "ParameterFileCache.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>

namespace vetra {

namespace
{

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ParameterFileCacheTest, ReadsTheFileAgainWhenItChanges)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Parameters.dat").toStdString();
    ParameterFileCache cache(path);
    EXPECT_EQ(cache.Image(), nullptr) << "a missing file is left to the set-up";

    writeFile(path, "0.11\nfirst\n");
    const std::shared_ptr<ParameterFileImage> first = cache.Image();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Text(), "0.11\nfirst\n");

    // Same size, written in the same tick of the file clock.
    writeFile(path, "0.12\nfirst\n");
    const std::shared_ptr<ParameterFileImage> second = cache.Image();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Text(), "0.12\nfirst\n");
    EXPECT_EQ(first->Text(), "0.11\nfirst\n") << "records set up from it still hold it";

    // Another file moved in its place.
    const std::string other = dir.filePath("Other.dat").toStdString();
    writeFile(other, "0.11\nother\n");
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    const std::shared_ptr<ParameterFileImage> third = cache.Image();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Text(), "0.11\nother\n");

    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(cache.Image(), nullptr);
    writeFile(path, "");
    ASSERT_NE(cache.Image(), nullptr);
    EXPECT_EQ(cache.Image()->Text(), "");
}

TEST(ParameterFileCacheTest, AnUnchangedSettledFileIsReadOnce)
{
    ParameterFileCache cache(VETRA_SOURCE_DIR "/data/Parameters.dat");
    const std::shared_ptr<ParameterFileImage> first = cache.Image();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Text().substr(0, 4), "0.11");
    EXPECT_EQ(cache.Image(), first);
}

} // namespace

} // namespace vetra
