// Flash preparation against a simulated bridge and its serial flash: the
// whole command sequence for each kind of part and bridge, and what the
// bridge and the flash are left with.

#include <gtest/gtest.h>

#include "ident/flash_preparation.h"
#include "support/sim_wire.h"

namespace qx::ident {
namespace {

using qx::testing::OneBridgeScenario;
using qx::testing::SimulatedPc;
using qx::testing::Wire;

// Every call under test gets this path, while the checks look up the same simulated bridge by its
// scenario key, "b".
const char* const BridgePath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";
using Lines = std::vector<std::string>;

// Takes an int so that opcodes and types can be written as plain numbers. The cast keeps the low
// eight bits, so -1 and 0xFF give the same byte.
std::string Hex(int byte) { return platform::HexByte(static_cast<std::uint8_t>(byte)); }

// The expected exchange, built command by command.
struct Expect {
    // Grows in call order and is compared as a whole with the recorded exchange, so a missing,
    // extra or reordered command fails the test. The builders return a reference to an Expect that
    // is often a temporary, so a case must copy this member within the same expression, as the
    // tables below do by initialising a Lines from it.
    Lines lines;

    // The outcome word changes only the end of the line. A scenario without "bridgeInfo" answers
    // this command with "fail", and the preparation then carries on as for a bridge that is not
    // extended.
    Expect& Info(const char* outcome = "ok") {
        lines.push_back(std::string("in FF 04 A0 12 00 00 00 00 00 00 00 00 len=18 ") + outcome);
        return *this;
    }
    // One flash read takes two commands: the first carries the opcode and moves no data, the
    // second fetches the four reply bytes. The outcome given here belongs to the second; a read
    // whose first command fails is written with ReadRejected.
    Expect& Read(int opcode, const char* replyOutcome = "ok") {
        lines.push_back("in FF 04 20 01 01 " + Hex(opcode) + " 00 00 00 00 00 00 len=0 ok");
        lines.push_back(std::string("in FF 04 21 00 00 00 00 00 00 00 00 00 len=4 ") + replyOutcome);
        return *this;
    }
    // Only one line, because the four-byte fetch is not sent once the command carrying the opcode
    // has failed.
    Expect& ReadRejected(int opcode) {
        lines.push_back("in FF 04 20 01 01 " + Hex(opcode) + " 00 00 00 00 00 00 len=0 fail");
        return *this;
    }
    // Unlike Read, this form sends the opcode and returns its three bytes in a single command, so
    // a failure shows on that one line even when the data has already arrived.
    Expect& ReadId(int opcode, int dummy, const char* outcome = "ok") {
        lines.push_back("in FF 04 15 03 " + Hex(opcode) + " " + Hex(dummy) + " 00 00 00 00 00 00 len=3 " + outcome);
        return *this;
    }
    // The four values go out in the same order as they stand in handedOpcodes, followed by a fixed
    // 01. Opcodes(0xC7, 0xD8, 0x02, 7) gives "in FF 04 24 02 C7 D8 02 07 01 00 00 00 len=2 ok".
    Expect& Opcodes(int chipErase, int blockErase, int program, int type, const char* outcome = "ok") {
        lines.push_back("in FF 04 24 02 " + Hex(chipErase) + " " + Hex(blockErase) + " " + Hex(program) + " " +
                        Hex(type) + " 01 00 00 00 len=2 " + outcome);
        return *this;
    }
    // The 08 in this command is the value that handedParameter must hold afterwards.
    Expect& Parameter() {
        lines.push_back("in FF 04 25 02 08 00 00 00 00 00 00 00 len=2 ok");
        return *this;
    }
    Expect& StatusReads(int count) {
        for (int i = 0; i < count; ++i) lines.push_back("in FF 04 12 00 00 00 00 00 00 00 00 00 len=2 ok");
        return *this;
    }
    // Write enable, the latch poll, the status write, the idle poll.
    Expect& Release(int latchReads = 1, int idleReads = 1) {
        // A latency in the scenario counts the reads that still come back unready, and one more
        // read sees the change. With "writeEnableReads" 2 and "writeStatusReads" 3 the exchange is
        // therefore Release(3, 4); with neither key, one read ends each poll.
        lines.push_back("out FF 04 20 01 00 06 00 00 00 00 00 00 len=0 ok");
        StatusReads(latchReads);
        // The data is the flash's write-status opcode 01 and the new value 00. When the flash
        // takes it, a status of 0x1C becomes 0x00; without the write-enable latch it ignores the
        // write and keeps 0x1C.
        lines.push_back("out FF 04 20 02 00 01 00 00 00 00 00 00 len=2 data=01 00 ok");
        return StatusReads(idleReads);
    }
    // Probes 2 to 6 when none of them matches.
    Expect& AllFallbackProbes() { return Read(0x90).Read(0xAB).Read(0x15).ReadId(0x15, 0x00).ReadId(0xAB, 0x03); }
};

// One row ties a scenario and chip code to the full exchange, the state left in the simulated
// flash and the reported outcome. These are checked separately because a command can be sent and
// yet leave nothing behind, as when the flash commands are refused.
struct PreparationCase {
    const char* name;
    std::string bridge;
    // With 4 the bridge is asked for its info before the first flash read; with 18 it is not asked
    // at all.
    TChipCode chip;
    Lines wire;
    // Empty both when no opcodes were sent and when the bridge refused them; the wire and the
    // outcome tell the two apart.
    std::optional<std::array<std::uint8_t, 4>> handedOpcodes;
    std::optional<std::uint8_t> handedParameter;
    // For a row that starts at 0x1C, finding 0x1C here means that the protection is still in
    // place.
    std::uint8_t statusAfter;
    TFlashPreparation outcome;  // each step's outcome as reported; no gate, so no status is noted
};

// The step outcomes a preparation reports (the JEDEC ID it read is the wire's).
void ExpectSameSteps(const TFlashPreparation& got, const TFlashPreparation& wanted) {
    // The fields are compared one by one, so a field added to TFlashPreparation goes unchecked
    // until it gets a line here. EXPECT rather than ASSERT lets one run show every field that
    // differs.
    EXPECT_EQ(got.FlashType, wanted.FlashType);
    EXPECT_EQ(got.OpcodesSent, wanted.OpcodesSent);
    EXPECT_EQ(got.OpcodesAccepted, wanted.OpcodesAccepted);
    EXPECT_EQ(got.JedecIdRead, wanted.JedecIdRead);
    EXPECT_EQ(got.ReleaseNeeded, wanted.ReleaseNeeded);
    EXPECT_EQ(got.Released, wanted.Released);
    EXPECT_EQ(got.ParameterNeeded, wanted.ParameterNeeded);
    EXPECT_EQ(got.ParameterAccepted, wanted.ParameterAccepted);
    // The outcome helpers below leave these last three fields at their defaults, so every row
    // requires that PrepareFlash leaves them there too.
    EXPECT_EQ(got.StatusNoted, wanted.StatusNoted);
    EXPECT_EQ(got.StatusFound, wanted.StatusFound);
    EXPECT_EQ(got.ReleaseWithheld, wanted.ReleaseWithheld);
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// PreparationCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const PreparationCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: each row builds its own simulated PC, so nothing one preparation leaves behind
// can reach the next.
class Preparation : public ::testing::TestWithParam<PreparationCase> {};

TEST_P(Preparation, SendsTheWholeSequenceAndLeavesTheBridgeSo) {
    const PreparationCase& c = GetParam();
    // PrepareFlash is given only a path, so the simulated PC must be set up before the call. It
    // must also outlive the checks, since the flash state below is a reference into it.
    SimulatedPc pc(OneBridgeScenario(c.bridge));
    const TFlashPreparation outcome = PrepareFlash(BridgePath, c.chip);
    EXPECT_EQ(Wire(pc), c.wire);
    ExpectSameSteps(outcome, c.outcome);
    const sim::FlashState& flash = pc->FindBridge("b")->Flash();
    EXPECT_EQ(flash.handedOpcodes, c.handedOpcodes);
    EXPECT_EQ(flash.handedParameter, c.handedParameter);
    EXPECT_EQ(flash.status, c.statusAfter);
    // A status write still in progress would mean that the preparation returned before the flash
    // was idle. In the row that runs out of re-reads nothing is pending either, because the flash
    // ignored the write.
    EXPECT_FALSE(flash.pendingStatus.has_value());
}

using Handed = std::array<std::uint8_t, 4>;

// The outcomes of an identified part: its type, handed to the bridge.
TFlashPreparation Identified(std::int32_t type) {
    // Whatever is not set here keeps its default, so a row using this helper alone also requires
    // that no release and no parameter were reported as needed. That is how the type 8 part with
    // status 0x1C is shown to be left as it was.
    TFlashPreparation outcome;
    outcome.FlashType = type;
    outcome.OpcodesSent = outcome.OpcodesAccepted = outcome.JedecIdRead = true;
    return outcome;
}
// Of a type-7 part that comes with block protection, and whether its release held.
TFlashPreparation Protected(bool released) {
    TFlashPreparation outcome = Identified(7);
    outcome.ReleaseNeeded = true;
    outcome.Released = released;
    return outcome;
}
TFlashPreparation WithParameterAccepted(TFlashPreparation outcome) {
    // Changes its own copy, so it can wrap any other outcome, as in
    // WithParameterAccepted(Protected(true)).
    outcome.ParameterNeeded = outcome.ParameterAccepted = true;
    return outcome;
}
// A JEDEC ID read that failed: the opcodes went with the type unknown, and
// nothing followed the second read, which failed as well.
TFlashPreparation UnknownTypeHanded(bool accepted) {
    // FlashType stays at its default here, although the byte sent to the bridge in its place is
    // 0xFF.
    TFlashPreparation outcome;
    outcome.OpcodesSent = true;
    outcome.OpcodesAccepted = accepted;
    return outcome;
}
// No probe matched, so no opcodes went; only the second read answered.
TFlashPreparation NothingIdentified() {
    TFlashPreparation outcome;
    outcome.JedecIdRead = true;
    return outcome;
}

// The 0x08 parameter is sent only in the row that joins chip 4, info 224 and the ID C2 22 11. The
// rows around it show it withheld at info 223, after a refused info command, on chip 18 and for
// third ID byte 0x12. The 301 status reads of an exhausted poll are a first read and 300 re-reads.
// The lambda turns each row's name into its test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Flash, Preparation,
    ::testing::Values(
        PreparationCase{"ProtectedPartOnChip18", R"({"bridgeInfo": 240, "flash": {"9F": "C2 20 15 00", "status": "1C"}})",
                        18, Expect{}.Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release().lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x00, Protected(true)},
        PreparationCase{"ParameterOnExtendedChip4",
                        R"({"bridgeInfo": 224, "flash": {"9F": "C2 22 11 00", "status": "1C"}})", 4,
                        Expect{}.Info().Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release().Parameter().lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, 0x08, 0x00, WithParameterAccepted(Protected(true))},
        PreparationCase{"NoParameterBelowExtendedInfo",
                        R"({"bridgeInfo": 223, "flash": {"9F": "C2 22 13 00", "status": "1C"}})", 4,
                        Expect{}.Info().Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release().lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x00, Protected(true)},
        PreparationCase{"NoParameterWhenInfoRejected", R"({"flash": {"9F": "C2 22 10 00", "status": "1C"}})", 4,
                        Expect{}.Info("fail").Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release().lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x00, Protected(true)},
        PreparationCase{"Chip18NeverAsksTheBridge",
                        R"({"bridgeInfo": 255, "flash": {"9F": "C2 22 11 00", "status": "1C"}})", 18,
                        Expect{}.Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release().lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x00, Protected(true)},
        PreparationCase{"CapacityWithoutParameter",
                        R"({"bridgeInfo": 224, "flash": {"9F": "C2 22 12 00", "status": "1C"}})", 4,
                        Expect{}.Info().Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release().lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x00, Protected(true)},
        PreparationCase{"ReleaseWaitsOutTheFlashLatencies",
                        R"({"flash": {"9F": "C2 20 15 00", "status": "9C", "writeEnableReads": 2,
                                      "writeStatusReads": 3}})",
                        18, Expect{}.Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release(3, 4).lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x00, Protected(true)},
        // The latch never shows within the bound, so the flash ignores the
        // status write and stays protected.
        PreparationCase{"ReleaseRunsOutOfReReads",
                        R"({"flash": {"9F": "C2 20 15 00", "status": "1C", "writeEnableReads": 400}})", 18,
                        Expect{}.Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 7).Read(0x9F).Release(301, 301).lines,
                        Handed{0xC7, 0xD8, 0x02, 7}, std::nullopt, 0x1C, Protected(false)},
        PreparationCase{"OtherMakerIsLeftProtected", R"({"flash": {"9F": "EF 40 16 00", "status": "1C"}})", 18,
                        Expect{}.Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 8).Read(0x9F).lines, Handed{0xC7, 0xD8, 0x02, 8},
                        std::nullopt, 0x1C, Identified(8)},
        PreparationCase{"JedecType3", R"({"flash": {"9F": "7F 9D 46 00"}})", 18,
                        Expect{}.Read(0x9F).Opcodes(0xC7, 0xD8, 0x02, 3).Read(0x9F).lines, Handed{0xC7, 0xD8, 0x02, 3},
                        std::nullopt, 0x00, Identified(3)},
        PreparationCase{"SecondProbeGivesType4", R"({"flash": {"9F": "BF 25 41 00", "90": "BF 00 00 BF"}})", 18,
                        Expect{}.Read(0x9F).Read(0x90).Opcodes(0x60, 0x52, 0xAF, 4).Read(0x9F).lines,
                        Handed{0x60, 0x52, 0xAF, 4}, std::nullopt, 0x00, Identified(4)},
        PreparationCase{"FourthProbeGivesType6", R"({"flash": {"15": "1F 46 00 00"}})", 4,
                        Expect{}
                            .Info("fail")
                            .Read(0x9F)
                            .Read(0x90)
                            .Read(0xAB)
                            .Read(0x15)
                            .Opcodes(0x62, 0x52, 0x02, 6)
                            .Read(0x9F)
                            .lines,
                        Handed{0x62, 0x52, 0x02, 6}, std::nullopt, 0x00, Identified(6)},
        PreparationCase{"RejectedProbeCountsAsNoMatch",
                        R"({"reject": ["FF 04 20 01 01 90"], "flash": {"9F": "7F 12 00 00", "AB": "00 00 00 05"}})",
                        18, Expect{}.Read(0x9F).ReadRejected(0x90).Read(0xAB).Opcodes(0xC7, 0xD8, 0x02, 5).Read(0x9F).lines,
                        Handed{0xC7, 0xD8, 0x02, 5}, std::nullopt, 0x00, Identified(5)},
        // The read moves the matching byte and then fails: no identification.
        PreparationCase{"ProbeFailingAfterItsDataIsPassedOver",
                        R"({"failAfterData": ["FF 04 15 03 15"],
                            "flash": {"9F": "7F 12 00 00", "id15": "1F 00 00", "idAB": "05 00 00"}})",
                        18,
                        Expect{}
                            .Read(0x9F)
                            .Read(0x90)
                            .Read(0xAB)
                            .Read(0x15)
                            .ReadId(0x15, 0x00, "fail")
                            .ReadId(0xAB, 0x03)
                            .Opcodes(0xC7, 0xD8, 0x02, 5)
                            .Read(0x9F)
                            .lines,
                        Handed{0xC7, 0xD8, 0x02, 5}, std::nullopt, 0x00, Identified(5)},
        PreparationCase{"JedecReadFailingAfterItsDataReleasesNothing",
                        R"({"failAfterData": ["FF 04 21"], "flash": {"9F": "C2 22 11 00", "status": "1C"}})", 18,
                        Expect{}.Read(0x9F, "fail").Opcodes(0xC7, 0xD8, 0x02, 0xFF).Read(0x9F, "fail").lines,
                        Handed{0xC7, 0xD8, 0x02, 0xFF}, std::nullopt, 0x1C, UnknownTypeHanded(true)},
        PreparationCase{"NoProbeMatchesNoOpcodesButSecondRead",
                        R"({"flash": {"9F": "7F 12 00 00", "id15": "1E 00 00", "idAB": "14 00 00"}})", 18,
                        Expect{}.Read(0x9F).AllFallbackProbes().Read(0x9F).lines, std::nullopt, std::nullopt, 0x00, NothingIdentified()},
        PreparationCase{"RejectedJedecReadHandsTypeFF", R"({"reject": ["FF 04 20 01 01 9F"], "flash": {"status": "1C"}})",
                        18, Expect{}.ReadRejected(0x9F).Opcodes(0xC7, 0xD8, 0x02, 0xFF).ReadRejected(0x9F).lines,
                        Handed{0xC7, 0xD8, 0x02, 0xFF}, std::nullopt, 0x1C, UnknownTypeHanded(true)},
        PreparationCase{"FlashCommandsRefused", R"({"flash": "reject"})", 18,
                        Expect{}.ReadRejected(0x9F).Opcodes(0xC7, 0xD8, 0x02, 0xFF, "fail").ReadRejected(0x9F).lines,
                        std::nullopt, std::nullopt, 0x00, UnknownTypeHanded(false)}),
    [](const auto& info) { return std::string(info.param.name); });

// The flash-type rules, each from the probe that selects it.
TEST(IdentifyFlash, EveryRuleGivesItsTypeAndOpcodes) {
    struct Rule {
        // The members of the flash object without its braces, which the loop adds.
        const char* flash;
        int result;
        TFlashOpcodes opcodes;
    };
    // A probe that a row leaves out reads as zeros and matches nothing, so the search moves on to
    // the probe the row is about. The first two bytes decide for 0x9F, the last for 0x90 and 0xAB,
    // the first for the others. The same type can come with different opcodes: type 6 has 0xC7,
    // 0xD8, 0x02 when found through 0x9F, but 0x62, 0x52, 0x02 when found through 0x15.
    const Rule rules[] = {
        {R"("9F": "7F 37 00 00")", 1, {0xC7, 0xD8, 0x02, 9}}, {R"("9F": "37 30 00 00")", 1, {0xC7, 0xD8, 0x02, 9}},
        {R"("9F": "1F 47 00 00")", 1, {0xC7, 0xD8, 0x02, 6}}, {R"("9F": "C2 20 00 00")", 1, {0xC7, 0xD8, 0x02, 7}},
        {R"("9F": "EF 40 00 00")", 1, {0xC7, 0xD8, 0x02, 8}}, {R"("9F": "20 20 00 00")", 1, {0xC7, 0xD8, 0x02, 5}},
        {R"("9F": "1C 31 00 00")", 1, {0xC7, 0xD8, 0x02, 10}}, {R"("9F": "8C 20 00 00")", 1, {0xC7, 0xD8, 0x02, 11}},
        {R"("9F": "7F 9D 00 00")", 1, {0xC7, 0xD8, 0x02, 3}}, {R"("9F": "62 06 00 00")", 1, {0xC7, 0xD8, 0x02, 12}},
        {R"("90": "00 00 00 BF")", 1, {0x60, 0x52, 0xAF, 4}}, {R"("AB": "00 00 00 9D")", 1, {0xC7, 0xD8, 0x02, 3}},
        {R"("AB": "00 00 00 05")", 1, {0xC7, 0xD8, 0x02, 5}}, {R"("15": "1F 00 00 00")", 1, {0x62, 0x52, 0x02, 6}},
        {R"("id15": "1F 00 00")", 1, {0x62, 0x52, 0x02, 6}},  {R"("idAB": "05 00 00")", 1, {0xC7, 0xD8, 0x02, 5}},
        // Each fallback probe's deciding value, in a byte that probe does not compare.
        {R"("9F": "7F 00 00 00", "90": "BF 00 00 00", "AB": "9D 00 00 00", "15": "00 00 00 1F", "id15": "00 1F 00",
            "idAB": "00 05 00")",
         0, {0xC7, 0xD8, 0x02, -1}},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.flash);
        SimulatedPc pc(OneBridgeScenario(std::string(R"({"flash": {)") + rule.flash + "}}"));
        // No rule expects a zero opcode or type 77, so a field that IdentifyFlash fails to write
        // shows up. This matters most in the row without a match, where the three default opcodes
        // and type -1 must still be filled in.
        TFlashOpcodes opcodes{0, 0, 0, 77};
        EXPECT_EQ(IdentifyFlash(BridgePath, opcodes), rule.result);
        EXPECT_EQ(opcodes.ChipEraseOpcode, rule.opcodes.ChipEraseOpcode);
        EXPECT_EQ(opcodes.BlockEraseOpcode, rule.opcodes.BlockEraseOpcode);
        EXPECT_EQ(opcodes.ProgramOpcode, rule.opcodes.ProgramOpcode);
        EXPECT_EQ(opcodes.FlashType, rule.opcodes.FlashType);
    }
}

TEST(IsExtendedBridge, NeedsASuccessfulReplyWithInfoByteE0OrMore) {
    // The text is pasted into the scenario as it stands, so the word reject brings its own JSON
    // quotes. 224 is 0xE0, the lowest value that counts as extended, and 223 is 0xDF, the highest
    // that does not.
    const std::pair<const char*, int> cases[] = {{"224", 1}, {"255", 1}, {"223", 0}, {"0", 0}, {"\"reject\"", 0}};
    for (const auto& [info, extended] : cases) {
        SCOPED_TRACE(info);
        SimulatedPc pc(OneBridgeScenario(std::string(R"({"bridgeInfo": )") + info + "}"));
        EXPECT_EQ(IsExtendedBridge(BridgePath), extended);
        // One command per question, also when the bridge rejects it: a refusal is an answer and is
        // not retried.
        EXPECT_EQ(pc->Log().size(), 1u);
    }
}

// Every step runs even when an earlier one failed; the result says whether
// all held.
TEST(ReleaseFlashProtection, ReportsWhetherEveryStepHeld) {
    struct Case {
        const char* name;
        std::string bridge;
        int result;
        Lines wire;
        std::uint8_t statusAfter;
        // An exhausted poll costs 300 waits of 10 ms, that is 3000 ms, so two of them make 6000. A
        // poll satisfied by its first read costs nothing, which gives 0 for the plain release.
        std::uint64_t sleptMs;
    };
    // Expect::Release only writes lines ending in "ok", so the failing ones are spelled out here.
    // They serve as building blocks and are not in the order in which they are sent.
    const Lines rejectedRelease = {
        "out FF 04 20 01 00 06 00 00 00 00 00 00 len=0 fail",
        "out FF 04 20 02 00 01 00 00 00 00 00 00 len=2 data=01 00 fail",
        "in FF 04 12 00 00 00 00 00 00 00 00 00 len=2 fail",
    };
    // Put together in sending order: the write enable, 301 failing latch reads, the status write
    // and one idle read, 304 lines in all.
    Lines rejectedWire = {rejectedRelease[0]};
    for (int i = 0; i < 301; ++i) rejectedWire.push_back(rejectedRelease[2]);
    rejectedWire.push_back(rejectedRelease[1]);
    // The idle poll stops after a single failed read, whereas the latch poll used up its whole
    // bound. That is why this case takes 3000 ms and not 6000.
    rejectedWire.push_back(rejectedRelease[2]);

    const Case cases[] = {
        {"released", R"({"flash": {"status": "1C"}})", 1, Expect{}.Release().lines, 0x00, 0},
        // The latch never shows within the bound, so the flash ignores the
        // status write and never becomes idle.
        {"latch too slow", R"({"flash": {"status": "1C", "writeEnableReads": 400}})", 0,
         Expect{}.Release(301, 301).lines, 0x1C, 6000},
        {"flash rejected", R"({"flash": "reject"})", 0, rejectedWire, 0x00, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPc pc(OneBridgeScenario(c.bridge));
        EXPECT_EQ(ReleaseFlashProtection(BridgePath), c.result);
        EXPECT_EQ(Wire(pc), c.wire);
        EXPECT_EQ(pc->FindBridge("b")->Flash().status, c.statusAfter);
        // Checks the waiting itself: the wire alone would look the same if the re-reads followed
        // each other without a pause.
        EXPECT_EQ(pc->ClockMs(), c.sleptMs);
    }
}

// A look at the flash that changes nothing: identification reads only, no
// 0xAB probe, nothing handed to the bridge, and the type as IdentifyFlash
// would give it, or why it cannot be told.
TEST(FlashReading, TheTypeFromIdentificationReadsAlone) {
    struct Case {
        const char* name;
        std::string flash;  // and any other keys of the bridge after it
        Lines wire;
        // Empty only when the 0x9F read failed. A flash that answers with zeros gives four zero
        // bytes, which is a reading like any other.
        std::optional<std::array<std::uint8_t, 4>> jedecId;
        // Also true when the 0x9F read is refused: the search ends there, so the left-out probes
        // could not have changed the result. It is false when all the reads made have failed to
        // match and a 0xAB probe might still have done so.
        bool decided;
        // Counts in the full order of IdentifyFlash, skipped probes included: the match on 0x15 is
        // probe 4, although it is only the third read on the wire. 0 means that no probe matched.
        int probe;
        std::int32_t type;
        // Set when the match comes after the skipped probe 3, which IdentifyFlash would have tried
        // first. Type 6 from probe 4 therefore holds only if 0xAB would not have matched; a match
        // on probe 1 or 2 has no such condition.
        bool unlessWakeProbe;
    };
    const Case cases[] = {
        {"JEDEC ID", R"({"9F": "C2 22 11 00"})", Expect{}.Read(0x9F).lines, std::array<std::uint8_t, 4>{0xC2, 0x22, 0x11, 0},
         true, 1, 7, false},
        {"manufacturer and device ID", R"({"9F": "BF 25 00 00", "90": "00 00 00 BF"})",
         Expect{}.Read(0x9F).Read(0x90).lines, std::array<std::uint8_t, 4>{0xBF, 0x25, 0, 0}, true, 2, 4, false},
        {"product ID after the left-out wake-up probe", R"({"15": "1F 00 00 00"})",
         Expect{}.Read(0x9F).Read(0x90).Read(0x15).lines, std::array<std::uint8_t, 4>{}, true, 4, 6, true},
        {"only the wake-up probes could tell", R"({"AB": "00 00 00 9D"})",
         Expect{}.Read(0x9F).Read(0x90).Read(0x15).ReadId(0x15, 0x00).lines, std::array<std::uint8_t, 4>{}, false,
         0, -1, false},
        {"JEDEC ID refused", R"({"9F": "C2 22 11 00"}, "reject": ["FF 04 20 01 01 9F"])", Expect{}.ReadRejected(0x9F).lines, std::nullopt, true, 0, -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text directly follows the "flash" key, so a case can close the flash object itself
        // and add bridge keys after it, as the refused case does with "reject". Only the outer
        // brace is supplied here.
        SimulatedPc pc(OneBridgeScenario(R"({"flash": )" + c.flash + "}"));
        const FlashReading reading = ReadFlashIdentity(BridgePath);
        EXPECT_EQ(Wire(pc), c.wire);
        EXPECT_EQ(reading.jedecId, c.jedecId);
        EXPECT_EQ(reading.decided, c.decided);
        EXPECT_EQ(reading.probe, c.probe);
        // Stays -1 both when the type is undecided and when the JEDEC ID was refused, so a caller
        // needs the decided flag to tell the two apart.
        EXPECT_EQ(reading.opcodes.FlashType, c.type);
        EXPECT_EQ(reading.unlessWakeProbe, c.unlessWakeProbe);
        EXPECT_FALSE(pc->FindBridge("b")->Flash().handedOpcodes.has_value());
    }
}

}  // namespace
}  // namespace qx::ident
