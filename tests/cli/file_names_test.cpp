// File names outside ASCII work as ASCII ones do: the tool takes its
// arguments and the record folder's variable as UTF-8 text and reaches the
// files by those names, so a state file it finds is read and not taken as
// absent, a backup that exists is kept, and every file lands under the name
// given (checked here by that name, decoded as UTF-8). On Windows that is
// the wide path of every file call; on Linux names are bytes throughout.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/utf8_path.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Pages = "--simulate=" + Scenario("pages.json");

// The same steps under each name: ASCII first, as the measure of the others.
const struct {
    const char* kind;
    const char* stem;
} Names[] = {
    {"ASCII", "Pruefung-ae"},
    {"Latin letters outside ASCII", "Pr\u00fcfung-\u00e4"},
    {"letters no single ANSI code page holds", "\u691c\u67fb-\u03a9-\u00e4"},
};

// A new folder of that name for one test, itself named outside ASCII too.
std::string Folder(const std::string& stem) {
    const std::string folder = ScratchFile(stem);
    std::error_code error;
    std::filesystem::remove_all(platform::Utf8Path(folder), error);  // one left by an earlier run
    std::filesystem::create_directories(platform::Utf8Path(folder));
    return folder + "/";
}

bool Exists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(platform::Utf8Path(name), error);
}

std::size_t FilesIn(const std::string& folder) {
    std::error_code error;
    const std::filesystem::directory_iterator files(platform::Utf8Path(folder), error);
    return error ? 0 : static_cast<std::size_t>(std::distance(files, std::filesystem::directory_iterator()));
}

bool HasLine(const ToolRun& run, const std::string& line) {
    return std::find(run.outLines.begin(), run.outLines.end(), line) != run.outLines.end();
}

TEST(FileNames, AStateFileIsSavedAndReadBackNeverTakenAsAbsent) {
    for (const auto& name : Names) {
        SCOPED_TRACE(name.kind);
        const std::string state = Folder(name.stem) + name.stem + ".json";
        const ToolRun first = RunTool({Pages, "--state", state, "set", "0", "uasp=on"});
        ASSERT_EQ(first.exitCode, 0) << Joined(first.errLines);
        EXPECT_TRUE(Exists(state));
        EXPECT_TRUE(Exists(state + ".lock")) << "the lock is taken beside the state, under its name";
        // Read, the change is there to undo; taken as absent, uasp would
        // still be off as the scenario starts it, and the state overwritten.
        const ToolRun second = RunTool({Pages, "--state", state, "set", "0", "uasp=off"});
        EXPECT_EQ(second.exitCode, 0) << Joined(second.errLines);
        EXPECT_TRUE(HasLine(second, "uasp: on -> off")) << second.out;
    }
}

TEST(FileNames, ABackupIsWrittenKeptAndRestored) {
    for (const auto& name : Names) {
        SCOPED_TRACE(name.kind);
        const std::string folder = Folder(name.stem);
        const std::string state = folder + "state.json";
        const std::string backup = folder + name.stem + ".json";
        const ToolRun made = RunTool({Pages, "--state", state, "backup", "0", backup});
        ASSERT_EQ(made.exitCode, 0) << Joined(made.errLines);
        EXPECT_TRUE(Exists(backup));
        const ToolRun again = RunTool({Pages, "--state", state, "backup", "0", backup});
        EXPECT_EQ(again.exitCode, 2) << "an existing backup is seen by its name and kept";
        EXPECT_EQ(FilesIn(folder), 3u) << "the state, its lock and the backup; no temporary copy left";

        ASSERT_EQ(RunTool({Pages, "--state", state, "set", "0", "uasp=on"}).exitCode, 0);
        const ToolRun restored = RunTool({Pages, "--state", state, "restore", "0", backup});
        EXPECT_EQ(restored.exitCode, 0) << Joined(restored.errLines);
        EXPECT_TRUE(HasLine(restored, "uasp: on -> off")) << restored.out;
    }
}

TEST(FileNames, ATraceIsWrittenUnderItsName) {
    for (const auto& name : Names) {
        SCOPED_TRACE(name.kind);
        const std::string trace = Folder(name.stem) + name.stem + ".txt";
        const ToolRun run = RunTool({Pages, "--trace", trace, "list"});
        EXPECT_EQ(run.exitCode, 0) << Joined(run.errLines);
        const std::vector<std::string> lines = ReadLines(trace);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("in [12 ", 0) == 0; }))
            << "an INQUIRY in the trace:\n"
            << Joined(lines);
    }
}

// A flash whose protection cannot be put back keeps its record: the record
// folder named outside ASCII takes it as the ASCII one does.
TEST(FileNames, ARecordFolderTakesTheRecordOfAReleasedFlash) {
    const std::string released = "flash protection: released, not restored (its status register reads 0x00, found 0x1C)";
    for (const auto& name : Names) {
        SCOPED_TRACE(name.kind);
        const std::string records = Folder(name.stem) + name.stem;
        SetToolVariable("QXBRIDGE_RECORD_DIR", records);
        const ToolRun run = RunTool({"--simulate=" + Scenario("flash_protection.json"), "set", "1", "uasp=off"});
        SetToolVariable("QXBRIDGE_RECORD_DIR", "");
        if (RefusedForItsOwner(Joined(run.errLines))) GTEST_SKIP() << Joined(run.errLines);
        EXPECT_EQ(run.exitCode, 1) << Joined(run.errLines);
        EXPECT_TRUE(HasLine(run, released)) << run.out << Joined(run.errLines);
        EXPECT_EQ(FilesIn(records), 1u) << "the record of the flash left released";
    }
}

}  // namespace
}  // namespace qx::testing
