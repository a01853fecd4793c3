// Backup files are written whole, and an existing one is kept unless the
// caller asks to replace it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "cli/file_output.h"
#include "run_tool.h"

namespace qx::cli {
namespace {

std::string Contents(const std::string& fileName) {
    const std::vector<std::string> lines = testing::ReadLines(fileName);
    return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " lines)";
}

// What the directory holds beside the file: no temporary may stay behind.
int EntriesBeginningWith(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        if (entry.path().filename().string().rfind(path.filename().string(), 0) == 0) ++count;
    }
    return count;
}

TEST(FileOutput, WritesANewFileAndReplacesOnlyWhenAsked) {
    const std::string file = testing::ScratchFile("backup");
    std::remove(file.c_str());
    EXPECT_EQ(WriteFileWhole(file, "first", false), std::nullopt);
    EXPECT_EQ(Contents(file), "first");

    const std::optional<std::string> refused = WriteFileWhole(file, "second", false);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "cannot write " + file + ": it exists");
    EXPECT_EQ(Contents(file), "first");

    EXPECT_EQ(WriteFileWhole(file, "third", true), std::nullopt);
    EXPECT_EQ(Contents(file), "third");
    EXPECT_EQ(EntriesBeginningWith(file), 1);
}

TEST(FileOutput, AFolderThatIsNotThereIsAnErrorAndLeavesNothing) {
    const std::string file = testing::ScratchFile("no-such-folder") + "/backup.json";
    const std::optional<std::string> failed = WriteFileWhole(file, "text", true);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->rfind("cannot write " + file + ".partial-", 0), 0u) << *failed;
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace qx::cli
