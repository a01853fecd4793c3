// Output made while a stretch is under way (a flash released, a page written
// and not yet read back) is written only once it has ended: a terminal that
// does not read (a stopped pager, a console in selection mode, a pipe nobody
// empties) would otherwise hold the flash released. The streams here note
// how many commands the bridges had received at each write.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "cli/tool_run.h"
#include "linux_fixture.h"
#include "sim/demo_pc.h"

namespace qx::discovery::sysfs::testing {
namespace {

class WhenWritten final : public std::streambuf {
public:
    explicit WhenWritten(const sim::SimSgCalls& calls) : calls_(calls) {}
    // The number of commands sent before each write.
    [[nodiscard]] const std::vector<std::size_t>& At() const { return at_; }
    [[nodiscard]] const std::string& Text() const { return text_; }

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        const char byte = traits_type::to_char_type(character);
        xsputn(&byte, 1);
        return character;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        at_.push_back(calls_.Log().size());
        text_.append(text, static_cast<std::size_t>(count));
        return count;
    }

private:
    const sim::SimSgCalls& calls_;
    std::vector<std::size_t> at_;
    std::string text_;
};

// Records of released flashes go to a folder of the test's own.
class ScratchRecords {
public:
    ScratchRecords() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-records-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        setenv("QXBRIDGE_RECORD_DIR", path_.c_str(), 1);
    }
    ~ScratchRecords() {
        unsetenv("QXBRIDGE_RECORD_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

bool Is(const sim::SgLogged& command, std::initializer_list<std::uint8_t> start) {
    return command.cdb.size() >= start.size() && std::equal(start.begin(), start.end(), command.cdb.begin());
}

// The stretches in the log, as ranges of "commands sent before a write" that
// fall inside one: from the release of the flash (its status written as 00)
// to the read that checks the put-back, and from a MODE SELECT to the MODE
// SENSE that reads it back.
std::vector<std::pair<std::size_t, std::size_t>> Stretches(const std::vector<sim::SgLogged>& log) {
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const bool release = Is(log[i], {0xFF, 0x04, 0x20}) && log[i].dataOut.size() == 2 && log[i].dataOut[1] == 0;
        const bool modeSelect = Is(log[i], {0x15});
        if (!release && !modeSelect) continue;
        std::size_t end = i + 1;
        bool putBack = false;
        for (; end < log.size(); ++end) {
            if (modeSelect && Is(log[end], {0x1A})) break;
            if (release && Is(log[end], {0xFF, 0x04, 0x20}) && log[end].dataOut.size() == 2 &&
                log[end].dataOut[1] != 0) {
                putBack = true;
            }
            if (release && putBack && Is(log[end], {0xFF, 0x04, 0x12})) break;
        }
        stretches.emplace_back(i + 1, end);
    }
    return stretches;
}

TEST(HeldOutput, NothingIsWrittenWhileAFlashIsReleasedOrAPageIsNotReadBack) {
    const ScratchRecords records;
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool releases;
    } cases[] = {
        {"set on a bridge that needs its flash prepared", {"set", "2", "uasp=off"}, true},
        {"set on one that does not", {"set", "0", "u1u2=off"}, false},
        {"reset", {"reset", "1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxPc pc(sim::DemoScenarioJson());
        AddDemoBridges(pc);
        // The trace and the -v lines are made command by command, inside the
        // stretches too.
        std::vector<std::string> words = {"qxbridge", "-v", "--trace", "-"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        WhenWritten outBuffer(pc.calls), errBuffer(pc.calls);
        std::ostream out(&outBuffer), err(&errBuffer);
        cli::ToolBackend backend(cli::ToolBackend::LinuxMachine{pc.tree.Roots(), &pc.calls});
        EXPECT_EQ(cli::RunTool(static_cast<int>(argv.size()), argv.data(), out, err, backend), 0) << errBuffer.Text();

        const auto stretches = Stretches(pc.calls.Log());
        ASSERT_FALSE(stretches.empty());
        EXPECT_EQ(std::any_of(stretches.begin(), stretches.end(),
                              [&](const auto& s) { return Is(pc.calls.Log()[s.first - 1], {0xFF, 0x04, 0x20}); }),
                  c.releases);
        for (const WhenWritten* buffer : {&outBuffer, &errBuffer}) {
            for (const std::size_t at : buffer->At()) {
                for (const auto& [first, last] : stretches) {
                    EXPECT_FALSE(at >= first && at <= last)
                        << "written after command " << at << ", inside the stretch of commands " << first << " to "
                        << last + 1;
                }
            }
        }
        // Nothing made inside was lost: a trace line and a -v line for every command.
        std::size_t lines = 0;
        std::istringstream text(errBuffer.Text());
        for (std::string line; std::getline(text, line);) lines += line.rfind("in [", 0) == 0 || line.rfind("out [", 0) == 0;
        EXPECT_EQ(lines, 2 * pc.calls.Log().size());
    }
}

}  // namespace
}  // namespace qx::discovery::sysfs::testing
