// The record of a released flash is found only as the tool wrote it: a file
// that is no record, or a link in its place, is reported and never taken for
// a status to write; a directory others may write in keeps no record.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/protection_record.h"
#include "run_tool.h"

namespace qx::cli {
namespace {

const std::string Bridge = "usb\\vid_2f1a&pid_0713\\ab12cd34ef01";

// A directory of the test's own, empty (the scratch names repeat from run to run).
std::string FreshDirectory() {
    const std::string directory = testing::ScratchFile("records");
    std::filesystem::remove_all(directory);
    return directory;
}

TEST(ProtectionRecord, WrittenFoundAndRemovedForOneBridgeOnly) {
    const std::string directory = FreshDirectory();
    const ProtectionRecords records(directory);
    ASSERT_EQ(records.Write(Bridge, 0x1C), "");
    std::string problem;
    const std::optional<ProtectionRecord> found = records.Find(Bridge, problem);
    ASSERT_TRUE(found);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(found->statusFound, 0x1C);
    EXPECT_EQ(found->releasedAt.size(), std::string("2026-12-17T00:41:07Z").size());
    EXPECT_FALSE(records.Find(Bridge + "0", problem));
    EXPECT_EQ(records.Remove(Bridge), "");
    EXPECT_FALSE(records.Find(Bridge, problem));
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(directory).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
#endif
}

TEST(ProtectionRecord, WhatIsNoRecordIsReportedNotRead) {
    const std::string directory = FreshDirectory();
    const ProtectionRecords records(directory);
    ASSERT_EQ(records.Write(Bridge, 0x1C), "");
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) path = entry.path().string();
    const struct {
        const char* name;
        std::string text;  // empty: a link in the record's place
    } cases[] = {
        {"not JSON", "garbage"},
        {"a status beyond a byte", R"({"instance_id": ")" + std::string("usb\\\\vid_2f1a&pid_0713\\\\ab12cd34ef01") +
                                       R"(", "status_found": 300})"},
        {"another bridge's record", R"({"instance_id": "usb\\vid_0000", "status_found": 28})"},
#ifndef _WIN32
        {"a link", ""},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.text.empty()) {
            std::filesystem::create_symlink(testing::ScratchFile("elsewhere"), path);
        } else {
            testing::WriteText(path, c.text);
        }
        std::string problem;
        const std::optional<ProtectionRecord> found = records.Find(Bridge, problem);
        ASSERT_TRUE(found);
        EXPECT_NE(problem, "");
    }
}

#ifndef _WIN32
TEST(ProtectionRecord, ADirectoryOthersMayWriteInKeepsNone) {
    const std::string directory = FreshDirectory();
    std::filesystem::create_directory(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::all);
    const std::string refused = ProtectionRecords(directory).Write(Bridge, 0x1C);
    EXPECT_EQ(refused, "others may write in the directory " + directory);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}
#endif

}  // namespace
}  // namespace qx::cli
