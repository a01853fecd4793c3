// Chip identification against a simulated bridge: the code it returns and
// every command it took to get there.

#include <gtest/gtest.h>

#include <cstring>

#include "ident/chip_identification.h"
#include "support/sim_wire.h"

namespace qx::ident {
namespace {

using qx::testing::OneBridgeScenario;
using qx::testing::SimulatedPc;
using qx::testing::Wire;

const char* const BridgePath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";

// Each expected line holds the direction, the command block padded to 12 bytes and the data
// length; the cases append " ok" or " fail". Here 28 hex is the allocation length of 40.
const std::string Inquiry = "in 12 00 00 00 28 00 00 00 00 00 00 00 len=40";
// The two query forms differ only in their first byte, so the log shows which one was sent.
const std::string QueryFE = "in FE F4 E7 00 00 00 00 00 00 00 00 00 len=16";
const std::string QueryE0 = "in E0 F4 E7 00 00 00 00 00 00 00 00 00 len=16";
const std::string Revision = "in FF 04 30 08 00 00 00 00 00 00 00 00 len=40";
// REQUEST SENSE, with 12 hex asking for 18 bytes.
const std::string Sense = "in 03 00 00 00 12 00 00 00 00 00 00 00 len=18";

// Every field but the path stays zero. strcpy checks no length, so the path must fit in DevicePath
// with its terminator.
device::TDeviceEntry EntryFor(const char* path) {
    device::TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path);
    return entry;
}

struct IdentificationCase {
    // It becomes part of the test's name, so it must be unique and hold only characters GoogleTest
    // accepts there.
    const char* name;
    std::string bridge;
    TChipCode code;
    // The commands in the order sent, each with its ending.
    std::vector<std::string> wire;
};

// GoogleTest finds this through the parameter's namespace and prints the case name in its
// messages, instead of a dump of the struct's bytes.
void PrintTo(const IdentificationCase& c, std::ostream* os) { *os << c.name; }

// The parameterised cases run under "Chip/Identification", so the plain tests below can use the
// suite name Identification as well.
class Identification : public ::testing::TestWithParam<IdentificationCase> {};

TEST_P(Identification, ReturnsTheCodeAfterExactlyTheseCommands) {
    const IdentificationCase& c = GetParam();
    // The PC must exist before the call, because IdentifyChip is given only the entry.
    SimulatedPc pc(OneBridgeScenario(c.bridge));
    EXPECT_EQ(IdentifyChip(EntryFor(BridgePath)), c.code);
    // The whole list is compared, so an extra, missing or reordered command fails the case even
    // when the code is right.
    EXPECT_EQ(Wire(pc), c.wire);
}

// An identifier that matches no row, so a successful INQUIRY leads on to the queries. It is a bare
// JSON member, to which the cases add braces and further members.
const std::string Unknown = R"("chipId": "x999")";

// A known INQUIRY identifier settles the row at once; otherwise FE is asked, and E0 only if FE is
// rejected. An FE answer with signature F4E8 therefore ends at 0, although E0 would have led to
// 13. Code 4 also needs the revision read: "k713S-B2" and "k713S" raise it to 19, while "k713s" or
// a refused read leaves it at 4, and the refused read is followed by a sense request.
INSTANTIATE_TEST_SUITE_P(
    Chip, Identification,
    ::testing::Values(
        IdentificationCase{"TargetByInquiryAlone", R"({"chipId": "k753"})", 26, {Inquiry + " ok"}},
        IdentificationCase{"RevisedChip", R"({"chipId": "k713", "chipRevision": "k713S-B2"})", 19,
                           {Inquiry + " ok", Revision + " ok"}},
        IdentificationCase{"RevisionTextDiffers", R"({"chipId": "k713", "chipRevision": "k713s"})", 4,
                           {Inquiry + " ok", Revision + " ok"}},
        IdentificationCase{"RevisionRejectedIsFollowedBySense", R"({"chipId": "k713"})", 4,
                           {Inquiry + " ok", Revision + " fail", Sense + " ok"}},
        IdentificationCase{"LetterCaseMattersBothFormsRejected", R"({"chipId": "K753"})", 0,
                           {Inquiry + " ok", QueryFE + " fail", QueryE0 + " fail"}},
        IdentificationCase{"ByFirstForm", "{" + Unknown + R"(, "chipIdQuery": {"FE": {"signature": "F4E7", "number": "752"}}})",
                           13, {Inquiry + " ok", QueryFE + " ok"}},
        IdentificationCase{"FirstFormGivesTheRevisableChip",
                           "{" + Unknown +
                               R"(, "chipRevision": "k713S", "chipIdQuery": {"FE": {"signature": "F4E7", "number": "713"}}})",
                           19, {Inquiry + " ok", QueryFE + " ok", Revision + " ok"}},
        IdentificationCase{"WrongSignatureEndsIdentification",
                           "{" + Unknown +
                               R"(, "chipIdQuery": {"FE": {"signature": "F4E8", "number": "752"},
                                                    "E0": {"signature": "F4E7", "number": "752"}}})",
                           0, {Inquiry + " ok", QueryFE + " ok"}},
        IdentificationCase{"SecondFormAfterRejectedFirst",
                           "{" + Unknown + R"(, "chipIdQuery": {"E0": {"signature": "F4E7", "number": "742"}}})", 18,
                           {Inquiry + " ok", QueryFE + " fail", QueryE0 + " ok"}},
        IdentificationCase{"SecondFormWithWrongSignature",
                           "{" + Unknown + R"(, "chipIdQuery": {"E0": {"signature": "E7F4", "number": "742"}}})", 0,
                           {Inquiry + " ok", QueryFE + " fail", QueryE0 + " ok"}},
        IdentificationCase{"ChipNumberOfNoRow",
                           "{" + Unknown + R"(, "chipIdQuery": {"FE": {"signature": "F4E7", "number": "753"}}})", 0,
                           {Inquiry + " ok", QueryFE + " ok"}},
        IdentificationCase{"FailedInquirySendsNothingMore",
                           R"({"reject": ["12"], "chipIdQuery": {"FE": {"signature": "F4E7", "number": "752"}}})", 0,
                           {Inquiry + " fail"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Identification, UnopenablePathGivesZeroWithoutACommand) {
    SimulatedPc pc(R"({"bridges": {"b": {}}, "devices": [{"class": "disk", "path": "p", "bridge": "b",
                                                           "unopenable": true}]})");
    // The path matches the scenario's device, so the zero comes from the device that cannot be
    // opened and not from an unlisted path.
    EXPECT_EQ(IdentifyChip(EntryFor("p")), 0);
    EXPECT_TRUE(pc->Log().empty());
}

// Every code of the family's table, reached once by the INQUIRY identifier and
// once by the chip number of the query; the chips of codes 8 and 26 have no
// chip number.
TEST(Identification, EveryIdentifierAndChipNumberGivesItsCode) {
    struct Row {
        // Three digits that serve both ways: "752" becomes the identifier "k752" and then the
        // query's number "752".
        const char* text;
        TChipCode code;
    };
    // Code 19 has no row, since it is reached only through the revision text. Neither scenario for
    // "713" has one, so that row stays at 4.
    const Row rows[] = {{"710", 1},  {"713", 4},  {"714", 6},  {"720", 7},  {"721", 8},  {"722", 9},
                        {"723", 10}, {"740", 11}, {"743", 12}, {"752", 13}, {"750", 14}, {"751", 15},
                        {"712", 16}, {"741", 17}, {"742", 18}, {"711", 20}, {"753", 26}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        {
            // The inner block ends this PC before the second one is built.
            SimulatedPc pc(OneBridgeScenario(std::string(R"({"chipId": "k)") + row.text + "\"}"));
            EXPECT_EQ(IdentifyChip(EntryFor(BridgePath)), row.code);
        }
        const bool hasNumber = row.code != 8 && row.code != 26;
        // The letter q keeps the identifier from matching, so the code can come only from the
        // query: "q752" fails to match and number 752 then gives 13.
        SimulatedPc pc(OneBridgeScenario(std::string(R"({"chipId": "q)") + row.text +
                                         R"(", "chipIdQuery": {"FE": {"signature": "F4E7", "number": ")" + row.text +
                                         "\"}}}"));
        // For "753" the identifier gave 26, but as a chip number it has no row and must give 0.
        EXPECT_EQ(IdentifyChip(EntryFor(BridgePath)), hasNumber ? row.code : 0);
    }
}

// What the detailed identification tells beside the code: the row that
// matched, which query form gave it, and the revision text it read.
TEST(Identification, InDetailNamesTheRowItCameFrom) {
    using Source = ChipIdentification::Source;
    struct Case {
        const char* name;
        std::string bridge;
        TChipCode code;
        Source source;
        // The text as its table spells it: with the k for an identifier, bare digits for a query
        // number, empty when nothing matched.
        const char* row;
        // First byte of the query that gave the match, or 0 if no query did; an FE answer whose
        // number has no row still leaves 0.
        std::uint8_t form;
        // Without a value when the revision was not read or the read was refused; the two are not
        // told apart here.
        std::optional<std::string> revision;
    };
    const Case cases[] = {
        {"identifier", R"({"chipId": "k742"})", 18, Source::InquiryIdentifier, "k742", 0, std::nullopt},
        {"revised chip", R"({"chipId": "k713", "chipRevision": "k713S-B2"})", 19, Source::InquiryIdentifier, "k713",
         0, std::string("k713S-B2")},
        {"revision refused", R"({"chipId": "k713"})", 4, Source::InquiryIdentifier, "k713", 0, std::nullopt},
        {"second query form", R"({"chipId": "x999", "chipIdQuery": {"E0": {"signature": "F4E7", "number": "752"}}})",
         13, Source::ChipIdQuery, "752", 0xE0, std::nullopt},
        {"number of no row", R"({"chipId": "x999", "chipIdQuery": {"FE": {"signature": "F4E7", "number": "753"}}})",
         0, Source::None, "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPc pc(OneBridgeScenario(c.bridge));
        const ChipIdentification identification = IdentifyChipInDetail(EntryFor(BridgePath));
        EXPECT_EQ(identification.code, c.code);
        EXPECT_EQ(identification.source, c.source);
        EXPECT_EQ(identification.rowText, c.row);
        EXPECT_EQ(identification.queryForm, c.form);
        EXPECT_EQ(identification.revision, c.revision);
        // The revised chip keeps the row it was found by, "k713", so this flag and the code are
        // what set it apart from a plain code 4.
        EXPECT_EQ(identification.revised, c.code == 19);
    }
}

// Only the revision read clears the sense it leaves; a refused query leaves
// its sense pending on the bridge.
TEST(Identification, SenseIsClearedAfterTheRevisionReadOnly) {
    {
        // FE is refused, E0 answers with number 713, and the refused revision read is followed by
        // the sense request, which leaves key 0, no sense.
        SimulatedPc pc(OneBridgeScenario(
            R"({"chipId": "x999", "chipIdQuery": {"E0": {"signature": "F4E7", "number": "713"}}})"));
        EXPECT_EQ(IdentifyChip(EntryFor(BridgePath)), 4);
        EXPECT_EQ(Wire(pc), (std::vector<std::string>{Inquiry + " ok", QueryFE + " fail", QueryE0 + " ok",
                                                      Revision + " fail", Sense + " ok"}));
        EXPECT_EQ(pc->FindBridge("b")->PendingSense().key, 0);
    }
    SimulatedPc pc(OneBridgeScenario(R"({"chipId": "x999"})"));
    EXPECT_EQ(IdentifyChip(EntryFor(BridgePath)), 0);
    // Both queries were refused and no sense request followed, so the bridge still holds key 5,
    // ILLEGAL REQUEST. A sense request added after the queries would change this.
    EXPECT_EQ(pc->FindBridge("b")->PendingSense().key, 0x05);
}

}  // namespace
}  // namespace qx::ident
