// The careful write: current values as the base, a well-formed page before
// anything is written, read-back, and the saved values checked after a save.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/backend.h"
#include "selection/page_write.h"
#include "support/sim_wire.h"

namespace qx::selection {
namespace {

using qx::testing::OneBridgeScenario;
using qx::testing::SimulatedPc;
using qx::testing::Wire;
using Outcome = TPageWrite::Outcome;
using Lines = std::vector<std::string>;

// Runs WriteFeaturesCarefully against a simulated bridge and compares its outcome, its failure
// text and the commands sent. The function reads the current page, changes the named flags in it,
// writes, reads the page back and, after a save, reads the saved values too. Scenarios make single
// steps fail, and two wrapper channels shorten replies before or after the write. A wrapper must
// be installed as the backend after the simulated PC is built, and is removed before it goes.
config::TDeviceEntry BridgeEntry() {
    config::TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}");
    return entry;
}

// The page commands on the wire, without the REQUEST SENSE that follows a failure.
Lines PageCommands(SimulatedPc& pc) {
    Lines lines;
    for (const std::string& line : Wire(pc)) {
        // rfind with position 0 matches at the start of the line only, so a 03 among the data
        // bytes does not drop a line.
        if (line.rfind("in 03", 0) != 0) lines.push_back(line);
    }
    return lines;
}

std::string ReadCurrent(const char* outcome = "ok") { return std::string("in 1A 08 20 00 40 00 len=40 ") + outcome; }
// Byte 2 joins the page control in its top two bits to the page code: 0xC0 | 0x20 = 0xE0 asks for
// the saved values of page 0x20, while plain 0x20 asks for the current ones.
std::string ReadSaved(const char* outcome = "ok") { return std::string("in 1A 08 E0 00 40 00 len=40 ") + outcome; }
std::string Write(const char* cdb, const char* flags, const char* outcome = "ok") {
    // The twelve bytes are a 4-byte header and the 8-byte page. The flags are the byte at offset
    // 8; the others are the same in each write expected here.
    return std::string("out ") + cdb + " len=12 data=00 00 00 00 20 06 30 00 " + flags + " 00 00 00 " + outcome;
}

TEST(WriteFeaturesCarefully, EveryOutcomeWithWhatWasSent) {
    struct Case {
        const char* name;
        std::string bridge;
        bool save;
        bool dryRun;
        Outcome result;
        // The exact commands in order, so an extra or missing read fails the case as much as a
        // wrong write does.
        Lines sent;
        std::string failure;
    };
    // The first member names the bits to set, the second those to clear. From 0xA1 this gives
    // 0xB0: 0x10 comes on and 0x01 goes off.
    const TFlagChange uaspOffSesOn{config::FlagDisableUasp, config::FlagDisableSes};
    // Cases that give no "current" value start from flags 0x00 and so write 0x10. The second CDB
    // byte is 11 when saving and 10 when not: its lowest bit is the save-pages bit. After a failed
    // write the current values are read back, but the saved ones are not asked for.
    const Case cases[] = {
        {"saved and checked", R"({"configPage": {"current": "A1", "saved": "A1"}})", true, false, Outcome::Verified,
         {ReadCurrent(), Write("15 11 00 00 0C 00", "B0"), ReadCurrent(), ReadSaved()}, ""},
        {"without saving nothing saved is read", R"({"configPage": {"current": "A1"}})", false, false,
         Outcome::Verified, {ReadCurrent(), Write("15 10 00 00 0C 00", "B0"), ReadCurrent()}, ""},
        {"dry run reads only", R"({"configPage": {"current": "A1"}})", true, true, Outcome::DryRun, {ReadCurrent()},
         ""},
        {"failed read writes nothing", R"({"reject": ["1A"]})", true, false, Outcome::ReadFailed,
         {ReadCurrent("fail")}, "reading the configuration page failed; nothing was written"},
        {"wrong page code writes nothing", R"({"configPage": {"replyHead": "0B 00 00 00 21 06"}})", true, false,
         Outcome::MalformedPage, {ReadCurrent()},
         "the page read is no well-formed configuration page (page code byte 0x21, not page 0x20); nothing was "
         "written"},
        {"short mode data writes nothing", R"({"configPage": {"replyHead": "07 00 00 00 20 06"}})", true, false,
         Outcome::MalformedPage, {ReadCurrent()},
         "the page read is no well-formed configuration page (mode data length 7 does not cover the 8-byte page); "
         "nothing was written"},
        {"failed write still reads back", R"({"reject": ["15"]})", true, false, Outcome::WriteFailed,
         {ReadCurrent(), Write("15 11 00 00 0C 00", "10", "fail"), ReadCurrent()},
         "writing the configuration page failed"},
        {"read-back differs", R"({"configPage": {"changeable": "A3", "lockedBits": "keep"}})", true, false,
         Outcome::ReadBackDiffers, {ReadCurrent(), Write("15 11 00 00 0C 00", "10"), ReadCurrent(), ReadSaved()},
         "the bridge holds flags 0x00 after 0x10 was written"},
        {"save that did not take", R"({"configPage": {"savePages": "ignore"}})", true, false, Outcome::SavedDiffers,
         {ReadCurrent(), Write("15 11 00 00 0C 00", "10"), ReadCurrent(), ReadSaved()},
         "the bridge saved flags 0x00 after 0x10 was written with the save-pages bit"},
        {"saved values unreadable", R"({"reject": ["1A 08 E0"]})", true, false, Outcome::SavedReadFailed,
         {ReadCurrent(), Write("15 11 00 00 0C 00", "10"), ReadCurrent(), ReadSaved("fail")},
         "reading the saved configuration page failed: the save is not confirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulated PC for each case, so neither the wire log nor the flags of one case
        // reach the next.
        SimulatedPc pc(OneBridgeScenario(c.bridge));
        const TPageWrite write = WriteFeaturesCarefully(BridgeEntry(), uaspOffSesOn, c.save, c.dryRun);
        EXPECT_EQ(write.Result, c.result);
        EXPECT_EQ(PageCommands(pc), c.sent);
        EXPECT_EQ(write.Failure(), c.failure);
    }
}

TEST(WriteFeaturesCarefully, DryRunTellsTheBytesTheWriteWouldCarry) {
    SimulatedPc pc(OneBridgeScenario(R"({"configPage": {"current": "A1", "parameters": "31 01 02 03 04"}})"));
    const TPageWrite write = WriteFeaturesCarefully(BridgeEntry(), {config::FlagDisableUasp, 0}, true, true);
    // Asserted first, since the bytes compared below mean something only if a write was built.
    ASSERT_TRUE(write.Built());
    // 0xA1 with 0x10 set is 0xB1; the other bits come through from the page read.
    EXPECT_EQ(write.WrittenFlags, 0xB1);
    EXPECT_EQ(SimulatedPc::Hex({write.Cdb.begin(), write.Cdb.end()}), "15 11 00 00 0C 00");
    // The page parameters read are not written back: the list is the window's fixed one.
    EXPECT_EQ(SimulatedPc::Hex({write.ParameterList.begin(), write.ParameterList.end()}),
              "00 00 00 00 20 06 30 00 B1 00 00 00");
    // The bridge still holds the old flags: the dry run built the bytes without sending them.
    EXPECT_EQ(pc->FindBridge("b")->Page()->current, 0xA1);
}

// A driver that hands over only the first `bytes` of every MODE SENSE reply,
// with GOOD status.
class CutPageReads final : public platform::CommandChannel {
public:
    CutPageReads(platform::CommandChannel& inner, std::uint32_t bytes) : inner_(inner), bytes_(bytes) {}
    platform::PassThroughResult Execute(const char* path, const platform::PassThroughRequest& request) override {
        platform::PassThroughResult result = inner_.Execute(path, request);
        // Replies no longer than the limit pass unchanged, which also keeps the subtraction below
        // from wrapping around.
        if (request.Cdb[0] == 0x1A && result.DataTransferLength > bytes_) {
            // Clears the tail as well as lowering the length, so a caller that ignored the length
            // would find flags of 0x00 there, not the real ones.
            std::memset(static_cast<std::uint8_t*>(request.DataBuffer) + bytes_, 0, result.DataTransferLength - bytes_);
            result.DataTransferLength = bytes_;
        }
        return result;
    }

private:
    platform::CommandChannel& inner_;
    std::uint32_t bytes_;
};

TEST(WriteFeaturesCarefully, WritesNothingOnAPageThatArrivedCutShort) {
    // Eight bytes hold a well-formed header but not the flag byte: building on
    // its zeros would switch on the four features nobody named.
    for (const std::uint32_t bytes : {8u, 11u}) {
        SimulatedPc pc(OneBridgeScenario(R"({"configPage": {"current": "B3"}})"));
        CutPageReads cut(*pc, bytes);
        const platform::ScopedBackend installed(cut, *pc);
        const TPageWrite write = WriteFeaturesCarefully(BridgeEntry(), {0, config::FlagDisableUasp}, true, false);
        EXPECT_EQ(write.Result, Outcome::MalformedPage);
        EXPECT_EQ(write.Failure(), "the page read is no well-formed configuration page (only " + std::to_string(bytes) +
                                       " of the page's 12 bytes arrived); nothing was written");
        // Unchanged flags show that no write reached the bridge, although this was not a dry run.
        EXPECT_EQ(pc->FindBridge("b")->Page()->current, 0xB3);
    }
    SimulatedPc pc(OneBridgeScenario(R"({"configPage": {"current": "B3"}})"));
    // The counter-check: with all 12 bytes let through, the same change succeeds, and 0xB3 without
    // 0x10 becomes 0xA3. The refusals above therefore come from the missing bytes, not from the
    // wrapper.
    CutPageReads whole(*pc, 12);
    const platform::ScopedBackend installed(whole, *pc);
    EXPECT_EQ(WriteFeaturesCarefully(BridgeEntry(), {0, config::FlagDisableUasp}, true, false).Result, Outcome::Verified);
    EXPECT_EQ(pc->FindBridge("b")->Page()->current, 0xA3);
}

// Once a MODE SELECT has gone, a driver that hands over only 8 bytes of the
// MODE SENSE replies whose CDB byte 2 is `pageByte`.
class CutReadsAfterTheWrite final : public platform::CommandChannel {
public:
    CutReadsAfterTheWrite(platform::CommandChannel& inner, std::uint8_t pageByte) : inner_(inner), pageByte_(pageByte) {}
    platform::PassThroughResult Execute(const char* path, const platform::PassThroughRequest& request) override {
        platform::PassThroughResult result = inner_.Execute(path, request);
        // Stays set once a MODE SELECT has gone through, whether or not it succeeded. Reads before
        // it pass whole, so the write gets a good page to build on.
        written_ = written_ || request.Cdb[0] == 0x15;
        // Lowers the length but leaves the buffer as it is. The right flags are still in it, so
        // only a check of the length can turn this reply down.
        if (written_ && request.Cdb[0] == 0x1A && request.Cdb[2] == pageByte_) result.DataTransferLength = 8;
        return result;
    }

private:
    platform::CommandChannel& inner_;
    std::uint8_t pageByte_;
    bool written_ = false;
};

// The values read after the write pass the same page check as the ones the
// write builds on: a cut reply is no confirmation.
TEST(WriteFeaturesCarefully, AMalformedReadBackConfirmsNothing) {
    // 0x20 cuts the read-back of the current values, 0xE0 the read of the saved ones. The two
    // outcomes differ because in the second case the current values were already read back whole.
    const struct {
        std::uint8_t pageByte;
        Outcome result;
        std::string failure;
    } cases[] = {
        {0x20, Outcome::ReadBackMalformed,
         "the page read is no well-formed configuration page (only 8 of the page's 12 bytes arrived) when read back "
         "after the write"},
        {0xE0, Outcome::SavedMalformed,
         "the page read is no well-formed configuration page (only 8 of the page's 12 bytes arrived) when the saved "
         "values were read: the save is not confirmed"},
    };
    for (const auto& c : cases) {
        SimulatedPc pc(OneBridgeScenario(R"({"configPage": {"current": "B3"}})"));
        CutReadsAfterTheWrite cut(*pc, c.pageByte);
        const platform::ScopedBackend installed(cut, *pc);
        // Saving is asked for, since without it the saved values would not be read and the 0xE0
        // case would have nothing to cut.
        const TPageWrite write = WriteFeaturesCarefully(BridgeEntry(), {0, config::FlagDisableUasp}, true, false);
        EXPECT_EQ(write.Result, c.result);
        EXPECT_EQ(write.Failure(), c.failure);
    }
}

}  // namespace
}  // namespace qx::selection
