// Text from a device or a file never reaches the terminal raw: ESC, CR, BEL
// and the C1 CSI (0x9B, and U+009B) in every field the tool prints come out
// as '?' in the text output, and escaped in the JSON document.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Hostile = "--simulate=" + Scenario("outside_text.json");
const std::string Pages = "--simulate=" + Scenario("pages.json");

std::string Everything(const ToolRun& run) { return run.out + Joined(run.errLines); }

// What a terminal would act on: any byte outside 0x20-0x7E but the line end.
std::string FirstControl(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) {
            return "byte " + std::to_string(byte) + " at " + std::to_string(at) + " of:\n" + text;
        }
    }
    return {};
}

// A backup whose identity carries the bytes, in JSON's escapes, made from
// the hostile device and restored onto another one, so the difference is shown.
std::string HostileBackup() {
    const std::string file = ScratchFile("hostile-backup");
    std::remove(file.c_str());
    EXPECT_EQ(RunTool({Hostile, "backup", "0", file}).exitCode, 0);
    return file;
}

// A file that is no JSON because of the raw bytes; the parser's message
// quotes what it read.
std::string RawBytesFile() {
    const std::string file = ScratchFile("raw-backup");
    WriteText(file, "{\"format\": \"x\x1b[2J\r\x07\x9b\"}");
    return file;
}

TEST(OutsideText, EveryPrintedFieldShowsControlBytesReplaced) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> shown;  // how the fields come out
    };
    const Case cases[] = {
        {"list: the parent ID", {Hostile, "list"}, {"pid_0713\\i?[31m???" "?<<"}},
        {"info: path, chip revision, IDENTIFY strings",
         {Hostile, "info", "0"},
         {"ven_q?????&prod_b", "chip revision: \"k7?????\"", "\"M?]0;x????\"", "serial \"S?[31m????\"",
          "firmware \"F???\""}},
        {"status", {Hostile, "status", "0"}, {"device: 0 <CD-ROM>usb\\vid_2f1a&pid_0713\\i?[31m???" "?<< >>"}},
        {"backup's dry run shows the file", {Hostile, "backup", "--dry-run", "0", ScratchFile("unwritten")},
         {"\"instance_id\": \"usb\\\\vid_2f1a&pid_0713\\\\i\\u001b[31m\\r\\u0007\\u009b\""}},
        {"restore: the backed-up ID and serial",
         {Pages, "restore", "0", HostileBackup()},
         {"the file was made from instance ID \"usb\\vid_2f1a&pid_0713\\i?[31m????\", serial \"i?[31m????\", "
          "chip code 4; this device has instance ID \"usb\\vid_2f1a&pid_0753\\000000000001\", serial "
          "\"000000000001\", chip code 26"}},
        {"restore: a file the parser quotes", {Pages, "restore", "0", RawBytesFile()}, {"bad backup file "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(c.arguments);
        const std::string text = Everything(run);
        EXPECT_EQ(FirstControl(text), "");
        for (const std::string& shown : c.shown) EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    }
}

TEST(OutsideText, JsonEscapesTheBytesAndStaysAscii) {
    const ToolRun run = RunTool({Hostile, "--json", "info", "0"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(FirstControl(run.out), "");
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["chip_revision"], "k7\x1b\r\x07\xc2\x9b");
    EXPECT_EQ(document["device"]["parent_id"], "usb\\vid_2f1a&pid_0713\\i\x1b[31m\r\x07\xc2\x9b");
}

}  // namespace
}  // namespace qx::testing
