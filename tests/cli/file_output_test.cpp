// Files the tool writes are written whole, an existing one is kept unless
// the caller asks to replace it, and a link planted in a file's place (or in
// its temporary copy's) is neither followed nor replaced.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/files/file_output.h"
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
    EXPECT_EQ(failed->rfind("cannot write " + file + ": ", 0), 0u) << *failed;
    EXPECT_EQ(failed->find(".partial-"), std::string::npos) << "named by the user's name alone: " << *failed;
    EXPECT_FALSE(std::filesystem::exists(file));
}

unsigned long OwnProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A file of the system that a planted link points at, and the link.
struct PlantedLink {
    std::string victim = testing::ScratchFile("victim");
    std::string link;
    bool planted = false;

    explicit PlantedLink(std::string at) : link(std::move(at)) {
        std::ofstream(victim) << "precious";
        std::error_code error;
        std::filesystem::remove(link, error);
        std::filesystem::create_symlink(victim, link, error);
        // Where links cannot be made or are not seen as links (some Windows
        // hosts), there is nothing to plant.
        planted = !error && StillALink();
    }
    ~PlantedLink() {
        std::error_code ignored;  // no link stays behind in the scratch folder
        std::filesystem::remove(link, ignored);
    }
    PlantedLink(const PlantedLink&) = delete;
    PlantedLink& operator=(const PlantedLink&) = delete;
    [[nodiscard]] std::string VictimText() const { return Contents(victim); }
    [[nodiscard]] bool StillALink() const { return std::filesystem::is_symlink(std::filesystem::symlink_status(link)); }
};

TEST(FileOutput, ALinkInTheFilesPlaceIsNeitherFollowedNorReplaced) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "not replacing");
        const PlantedLink planted(testing::ScratchFile("backup"));
        if (!planted.planted) GTEST_SKIP() << "no symbolic links here";
        const std::optional<std::string> refused = WriteFileWhole(planted.link, "new text", replace);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(*refused, "cannot write " + planted.link + ": it is a symbolic link, which qxbridge neither "
                            "writes through nor replaces");
        EXPECT_EQ(planted.VictimText(), "precious");
        EXPECT_TRUE(planted.StillALink());
        EXPECT_FALSE(std::filesystem::exists(planted.link + ".partial-" + std::to_string(OwnProcessId())));
    }
}

TEST(FileOutput, ALinkAtTheTemporaryNameIsNotFollowed) {
    const std::string file = testing::ScratchFile("backup");
    std::remove(file.c_str());
    const std::string temporary = file + ".partial-" + std::to_string(OwnProcessId());
    const PlantedLink planted(temporary);
    if (!planted.planted) GTEST_SKIP() << "no symbolic links here";
    const std::optional<std::string> refused = WriteFileWhole(file, "new text", true);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "cannot write " + file + ": another file holds the name of its temporary copy " + temporary);
    EXPECT_EQ(planted.VictimText(), "precious");
    EXPECT_TRUE(planted.StillALink()) << "what was in the way is not removed";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
}

#ifndef _WIN32
TEST(FileOutput, TheFileIsForItsOwnerAlone) {
    const std::string file = testing::ScratchFile("backup");
    std::remove(file.c_str());
    const mode_t callersMask = ::umask(0);
    EXPECT_EQ(WriteFileWhole(file, "text", false), std::nullopt);
    ::umask(callersMask);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0600u);
}
#endif

// The files of a run: a link planted as the trace, the state or the backup
// stops the run with its name, and the file it points at stays as it was.
TEST(FileOutput, TheToolRefusesALinkAsTraceStateOrBackupFile) {
    const struct {
        const char* what;
        std::vector<std::string> before;  // the arguments before the link's name
        std::vector<std::string> after;
        const char* message;
    } cases[] = {
        {"trace", {"--simulate", "--trace"}, {"list"}, "cannot write the trace file"},
        {"state", {"--simulate", "--state"}, {"set", "0", "uasp=off"}, "cannot use the state file"},
        {"backup", {"--simulate", "backup", "--force", "0"}, {}, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlantedLink planted(testing::ScratchFile(c.what));
        if (!planted.planted) GTEST_SKIP() << "no symbolic links here";
        std::vector<std::string> arguments = c.before;
        arguments.push_back(planted.link);
        arguments.insert(arguments.end(), c.after.begin(), c.after.end());
        const testing::ToolRun run = testing::RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_FALSE(run.errLines.empty());
        EXPECT_NE(run.errLines.back().find(c.message), std::string::npos) << run.errLines.back();
        EXPECT_NE(run.errLines.back().find(planted.link + ": it is a symbolic link"), std::string::npos)
            << run.errLines.back();
        EXPECT_EQ(planted.VictimText(), "precious");
        EXPECT_TRUE(planted.StillALink());
    }
}

}  // namespace
}  // namespace qx::cli
