// The record of a released flash does no harm itself: a record is put back
// only from a directory no one else may write in, and only into the flash it
// was written for, once that flash is identified; it is on the disk before
// the release goes; each way a record can fail says so and writes nothing.

#include <gtest/gtest.h>

#ifdef __linux__
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/files/protection_record.h"
#include "edited_scenario.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Bridge = "usb\\vid_2f1a&pid_0713\\ab12cd34ef01";
const std::string StatusWrite = "out [FF 04 20 02 00 01 00 00 00 00 00 00] len=2 data=[01 ";
const std::string ModeSelect = "out [15 ";

bool StartsWith(const std::string& line, const std::string& start) { return line.rfind(start, 0) == 0; }

// The status bytes written to the flash, in order, and whether a page went.
struct Sent {
    std::vector<std::string> statusWrites;
    bool pageWritten = false;
};
Sent SentTo(const std::string& trace) {
    Sent sent;
    for (const std::string& line : ReadLines(trace)) {
        if (line.find(" ok \\") == std::string::npos && line.find(" fail \\") == std::string::npos) continue;
        if (StartsWith(line, StatusWrite)) sent.statusWrites.push_back(line.substr(StatusWrite.size(), 2));
        if (StartsWith(line, ModeSelect)) sent.pageWritten = true;
    }
    return sent;
}

struct JsonRun {
    int exitCode;
    nlohmann::json document;
    Sent sent;
};
JsonRun RunJson(const std::string& scenario, std::vector<std::string> command) {
    const std::string trace = ScratchFile("trace");
    std::vector<std::string> arguments = {"--simulate=" + scenario, "--json", "--trace", trace};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const ToolRun run = RunTool(arguments);
    return {run.exitCode, nlohmann::json::parse(run.out, nullptr, false), SentTo(trace)};
}

// A record as the tool writes it, for the chip-4 bridge's flash, edited.
nlohmann::json Record(const std::function<void(nlohmann::json&)>& edit = {}) {
    nlohmann::json record = {{"instance_id", Bridge},      {"usb_port", nullptr},
                             {"chip_code", 4},             {"jedec_id", "C2 20 15"},
                             {"flash_type", 7},            {"status_found", 0x00},
                             {"released_at", "2026-12-17T00:41:07Z"}, {"tool_version", "1.0.0"}};
    if (edit) edit(record);
    return record;
}

// A directory of records, made as the tool makes it, holding `record` under
// the name of `instanceId`.
std::string RecordDirectory(const nlohmann::json& record, const std::string& instanceId = Bridge) {
    const std::string directory = ScratchFile("records");
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    WriteText(directory + "/" + cli::ProtectionRecords::NameOf(instanceId), record.dump());
    return directory;
}

class RecordVariable {
public:
    explicit RecordVariable(const std::string& directory) { SetToolVariable("QXBRIDGE_RECORD_DIR", directory); }
    ~RecordVariable() { SetToolVariable("QXBRIDGE_RECORD_DIR", ""); }
};

// Another user's forged record says the flash was found at 0x00: not one
// byte of it reaches the flash, and the run says where and why.
TEST(RecordTrust, AForgedRecordInAnUntrustedDirectorySendsNothingToTheFlash) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* why;
    } cases[] = {
        {"others may write in it",
         [](const std::string& d) { std::filesystem::permissions(d, std::filesystem::perms::all); },
         "others may write in the directory"},
        {"another user's", [](const std::string& d) { EXPECT_EQ(::chown(d.c_str(), ::geteuid() + 1, 0), 0); },
         "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0) continue;  // only root gives a directory away
        const std::string directory = RecordDirectory(Record());
        c.spoil(directory);
        const RecordVariable variable(directory);
        const JsonRun set = RunJson(ChipFourBridgeAlone(), {"set", "0", "uasp=off"});
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_EQ(set.document["error_kind"], "protection_record");
        const std::string words = set.document.value("error", "");
        EXPECT_NE(words.find(directory), std::string::npos) << words;
        EXPECT_NE(words.find(c.why), std::string::npos) << words;
        EXPECT_EQ(set.sent.statusWrites, std::vector<std::string>{});
        EXPECT_FALSE(set.sent.pageWritten);

        const JsonRun status = RunJson(ChipFourBridgeAlone(), {"status", "0"});
        EXPECT_EQ(status.exitCode, 0);
        EXPECT_NE(status.document.dump().find(c.why), std::string::npos);
        EXPECT_FALSE(status.document.contains("flash_left_released"));
    }
}

// A record put back only into the flash it names; any difference is said
// and nothing is written, the record staying for its own flash.
TEST(RecordTrust, ARecordOfAnotherFlashIsNotPutBack) {
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        const char* difference;
    } cases[] = {
        {"another JEDEC ID", [](nlohmann::json& r) { r["jedec_id"] = "C2 20 16"; }, "JEDEC ID C2 20 15, recorded C2 20 16"},
        {"another flash type", [](nlohmann::json& r) { r["flash_type"] = 8; }, "flash type 7, recorded 8"},
        {"another chip", [](nlohmann::json& r) { r["chip_code"] = 18; }, "chip code 4, recorded 18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = RecordDirectory(Record(c.edit));
        const RecordVariable variable(directory);
        const JsonRun set = RunJson(ChipFourBridgeAlone(), {"set", "0", "uasp=off"});
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_EQ(set.document["error_kind"], "protection_record");
        EXPECT_NE(set.document.value("error", "").find(c.difference), std::string::npos) << set.document.dump();
        EXPECT_EQ(set.sent.statusWrites, std::vector<std::string>{});
        EXPECT_FALSE(set.sent.pageWritten);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()), 1);
    }
}

// A bridge that came back on another port has another instance ID: its
// record, named, is put back, but only into a flash of the recorded kind.
TEST(RecordTrust, ANamedRecordIsPutBackIntoAFlashOfItsKindOnly) {
    const std::string moved = "usb\\vid_2f1a&pid_0713\\6&1a2b3c&0&2";
    const struct {
        const char* name;
        std::string jedecId;
        int exitCode;
        std::vector<std::string> statusWrites;
    } cases[] = {
        {"the same kind of flash", "C2 20 15", 0, {"1C"}},
        {"another kind of flash", "C2 20 16", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = RecordDirectory(Record([&](nlohmann::json& r) {
                                                          r["instance_id"] = moved;
                                                          r["status_found"] = 0x1C;
                                                          r["jedec_id"] = c.jedecId;
                                                      }),
                                                      moved);
        const std::string file = directory + "/" + cli::ProtectionRecords::NameOf(moved);
        const RecordVariable variable(directory);
        const std::string released =
            ChipFourBridgeAlone([](nlohmann::json& s) { s["bridges"]["twoBay"]["flash"]["status"] = "00"; });
        const JsonRun own = RunJson(released, {"put-back", "0"});
        EXPECT_EQ(own.exitCode, 0);
        EXPECT_EQ(own.sent.statusWrites, std::vector<std::string>{}) << "another bridge's record was taken";
        const JsonRun named = RunJson(released, {"put-back", "0", "--apply-record", file});
        EXPECT_EQ(named.exitCode, c.exitCode) << named.document.dump();
        EXPECT_EQ(named.sent.statusWrites, c.statusWrites);
        EXPECT_FALSE(named.sent.pageWritten);
        EXPECT_EQ(std::filesystem::exists(file), c.exitCode != 0);
    }
}

// Each way the record can fail on the write side, and what reaches the flash.
TEST(RecordTrust, EachFailureOfTheRecordSaysSoAndWritesNothing) {
    const std::string unwritable = "unwritable";
    const struct {
        const char* name;
        std::optional<nlohmann::json> record;  // none: a directory in the record's place
        std::string text;                      // in place of the record, when not empty
        std::function<void(nlohmann::json&)> scenario;
        std::vector<std::string> extra;
        int exitCode;
        const char* errorKind;
        std::vector<std::string> statusWrites;
        bool pageWritten;
        bool recordStays;
    } cases[] = {
        {"a record that cannot be written", std::nullopt, "", {}, {}, 1, "protection_record", {}, false, true},
        {"a record that cannot be read", Record(), "{\"instance_id\": 5}", {}, {}, 1, "protection_record", {}, false,
         true},
        {"a dry run with a record", Record([](nlohmann::json& r) { r["status_found"] = 0x1C; }), "",
         [](nlohmann::json& s) { s["bridges"]["twoBay"]["flash"]["status"] = "00"; }, {"--dry-run"}, 0, nullptr, {},
         false, true},
        {"a recorded status the flash refuses", Record([](nlohmann::json& r) { r["status_found"] = 0x1C; }), "",
         [](nlohmann::json& s) {
             s["bridges"]["twoBay"]["flash"]["status"] = "00";
             s["bridges"]["twoBay"]["flash"]["statusWritesTaken"] = 0;
         },
         {}, 1, "flash_unprotected", {"1C"}, false, true},
        {"a record put back", Record([](nlohmann::json& r) { r["status_found"] = 0x1C; }), "",
         [](nlohmann::json& s) { s["bridges"]["twoBay"]["flash"]["status"] = "00"; }, {}, 0, nullptr,
         {"1C", "00", "1C"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = RecordDirectory(c.record.value_or(Record()));
        const std::string path = directory + "/" + cli::ProtectionRecords::NameOf(Bridge);
        if (!c.record) {
            std::filesystem::remove(path);
            std::filesystem::create_directories(path + "/inside");
        }
        if (!c.text.empty()) WriteText(path, c.text);
        const RecordVariable variable(directory);
        std::vector<std::string> command = {"set", "0", "uasp=off"};
        command.insert(command.end(), c.extra.begin(), c.extra.end());
        const JsonRun set = RunJson(ChipFourBridgeAlone(c.scenario), command);
        EXPECT_EQ(set.exitCode, c.exitCode) << set.document.dump();
        EXPECT_EQ(set.document.value("error_kind", nlohmann::json()),
                  c.errorKind ? nlohmann::json(c.errorKind) : nlohmann::json());
        EXPECT_EQ(set.sent.statusWrites, c.statusWrites);
        EXPECT_EQ(set.sent.pageWritten, c.pageWritten);
        EXPECT_EQ(std::filesystem::exists(path), c.recordStays);
    }
}

// The bridge answers the release and nothing after it: the put-back cannot
// go, the record stays for the next run, and the run says the flash is
// left unprotected.
TEST(RecordTrust, ABridgeThatGoesQuietAfterTheReleaseKeepsItsRecord) {
    const std::string directory = ScratchFile("records");
    std::filesystem::remove_all(directory);
    const RecordVariable variable(directory);
    const std::string cleanTrace = ScratchFile("trace");
    ASSERT_EQ(RunTool({"--simulate=" + ChipFourBridgeAlone(), "--trace", cleanTrace, "set", "0", "uasp=off"}).exitCode, 0);
    std::vector<std::string> sent;
    for (const std::string& line : ReadLines(cleanTrace)) {
        if (line.find(" ok \\") != std::string::npos) sent.push_back(line);
    }
    const auto release = std::find_if(sent.begin(), sent.end(),
                                      [](const std::string& line) { return StartsWith(line, StatusWrite + "00]"); });
    ASSERT_NE(release, sent.end());
    const auto answered = static_cast<int>(release - sent.begin()) + 1;
    const JsonRun set = RunJson(ChipFourBridgeAlone([&](nlohmann::json& s) { s["bridges"]["twoBay"]["hangAfter"] = answered; }),
                            {"set", "0", "uasp=off"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.document["error_kind"], "flash_unprotected");
    EXPECT_EQ(set.sent.statusWrites, std::vector<std::string>{"00"});
    const std::string path = directory + "/" + cli::ProtectionRecords::NameOf(Bridge);
    ASSERT_TRUE(std::filesystem::exists(path));
    const nlohmann::json record = nlohmann::json::parse(std::ifstream(path));
    EXPECT_EQ(record["status_found"], 0x1C);
    EXPECT_EQ(record["jedec_id"], "C2 20 15");
}

// status --prepare-flash releases as the window does, with a record and the
// way back; put-back then puts it back without writing the page.
TEST(RecordTrust, StatusPrepareFlashRecordsTheReleaseAndPutBackUndoesIt) {
    const std::string directory = ScratchFile("records");
    std::filesystem::remove_all(directory);
    const RecordVariable variable(directory);
    const std::string trace = ScratchFile("trace");
    const ToolRun prepared =
        RunTool({"--simulate=" + ChipFourBridgeAlone(), "--trace", trace, "status", "--prepare-flash", "0"});
    EXPECT_EQ(prepared.exitCode, 0) << Joined(prepared.errLines);
    EXPECT_EQ(SentTo(trace).statusWrites, std::vector<std::string>{"00"});
    EXPECT_NE(prepared.out.find("flash protection: released\nflash protection record: written (found status "
                                "0x1C); `qxbridge put-back 0` puts it back without writing the page"),
              std::string::npos)
        << prepared.out;
    const std::string path = directory + "/" + cli::ProtectionRecords::NameOf(Bridge);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(path))["status_found"], 0x1C);

    // The bridge as status left it: released.
    const std::string released =
        ChipFourBridgeAlone([](nlohmann::json& s) { s["bridges"]["twoBay"]["flash"]["status"] = "00"; });
    const ToolRun said = RunTool({"--simulate=" + released, "status", "0"});
    EXPECT_NE(said.out.find("put-back, set, restore or reset puts it back"), std::string::npos) << said.out;
    const JsonRun putBack = RunJson(released, {"put-back", "0"});
    EXPECT_EQ(putBack.exitCode, 0) << putBack.document.dump();
    EXPECT_EQ(putBack.sent.statusWrites, std::vector<std::string>{"1C"});
    EXPECT_FALSE(putBack.sent.pageWritten);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qx::testing
#endif
