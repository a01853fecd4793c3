// Drive letters: which volumes go to which entry and port, what is asked of
// each drive, and the rescan when the drive set changes.

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/enumeration.h"
#include "discovery_support.h"

namespace qx::discovery {
namespace {

using qx::testing::SimulatedPc;
using support::Letters;
using support::Sent;

TDeviceEntry Entry(std::uint32_t type, std::uint32_t number, int port0 = 0, int port1 = 0) {
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, "bridge");
    entry.StorageNumber = {type, number, 0};
    entry.Port0Present = port0;
    entry.Port1Present = port1;
    return entry;
}

const std::string Identify = "DF 10 00 02 00 00 00 00 00 00 ";
const std::string Smart = "DF 10 00 00 01 DA 00 00 4F C2 A0 B0 ";

TEST(AssignDriveLetters, MatchesVolumesOnTypeAndNumber) {
    SimulatedPc pc(R"({
        "windowsDirectory": "E:\\WINDOWS",
        "drives": [
            {"letter": "A", "type": "removable"},
            {"letter": "C", "storageNumber": [7, 1, 3]},
            {"letter": "D", "storageNumber": [7, 1, 9], "type": "remote"},
            {"letter": "E", "storageNumber": [7, 1, 1]},
            {"letter": "F", "storageNumber": [7, 1, 2]},
            {"letter": "G", "storageNumber": [2, 1, 1]},
            {"letter": "H", "storageNumber": [7, 2, 1]},
            {"letter": "Z", "storageNumber": [7, 2, 2], "type": "cdrom"}
        ]})");
    TDeviceEntry table[3] = {Entry(7, 1), Entry(7, 2), Entry(7, 1)};
    AssignDriveLetters(table, 2);
    // C and F, in order; E is the system drive, D a network drive.
    EXPECT_EQ(Letters(table[0].Port0Letters), "CF");
    EXPECT_EQ(Letters(table[1].Port0Letters), "HZ");
    EXPECT_EQ(Letters(table[2].Port0Letters), "") << "beyond the count";
    for (const TDeviceEntry& entry : table) EXPECT_EQ(Letters(entry.Port1Letters), "");
    EXPECT_TRUE(pc->Log().empty()) << "no command is sent, only device numbers are asked";
}

TEST(AssignDriveLetters, NinthLetterOfAFieldIsDropped) {
    sim::Scenario scenario;
    for (char letter = 'D'; letter <= 'M'; ++letter) {
        sim::DriveSpec drive;
        drive.letter = letter;
        drive.storageNumber = sim::StorageNumberSpec{7, 1, 1};
        scenario.drives.push_back(drive);
    }
    SimulatedPc pc(std::move(scenario));
    TDeviceEntry table[1] = {Entry(7, 1)};
    AssignDriveLetters(table, 1);
    EXPECT_EQ(std::string(table[0].Port0Letters, 8), "DEFGHIJK");
    EXPECT_EQ(Letters(table[0].Port1Letters), "") << "the ninth letter does not spill into the next field";
}

TEST(AssignDriveLetters, RescansWhileTheDriveSetChanges) {
    SimulatedPc pc(R"({"drives": [
        {"letter": "E", "storageNumber": [7, 1, 1]},
        {"letter": "F", "storageNumber": [7, 1, 2], "appearsAfterMaskReads": 1},
        {"letter": "G", "storageNumber": [7, 1, 3], "appearsAfterMaskReads": 3}]})");
    TDeviceEntry table[1] = {Entry(7, 1)};
    AssignDriveLetters(table, 1);
    // Start E; end E F (changed) → clear, start E F; end E F G (changed) →
    // clear, start E F G; end the same.
    EXPECT_EQ(pc->MaskReads(), 6);
    EXPECT_EQ(Letters(table[0].Port0Letters), "EFG") << "no letter from an earlier scan stays twice";
}

TEST(AssignDriveLetters, CountZeroReadsNothing) {
    SimulatedPc pc(R"({"drives": [{"letter": "E", "storageNumber": [7, 1, 1]}]})");
    TDeviceEntry table[1] = {Entry(7, 1)};
    AssignDriveLetters(table, 0);
    AssignPortDriveLetters(table, 0, 0);
    EXPECT_EQ(pc->MaskReads(), 0);
    EXPECT_EQ(Letters(table[0].Port0Letters), "");
}

// One two-port bridge "b" with packet drives whose IDENTIFY data the entry
// holds as the port probe read them, volumes on either port, a volume of
// another bridge that has the same device number, and a network drive.
const char* const TwoPortPc = R"({
    "bridges": {"b": {"ataPassThrough": true, "portStatus": "44", "ports": [
                    {"model": "PORT ZERO", "serial": "0", "packet": true},
                    {"model": "PORT ONE", "serial": "1", "packet": true, "smart": "2C"}]},
                "c": {"ataPassThrough": true, "ports": [{"model": "OTHER", "serial": "9", "packet": true}, null]}},
    "devices": [{"class": "cdrom", "path": "bridge", "bridge": "b"}],
    "drives": [
        {"letter": "C", "storageNumber": [2, 1, 1], "bridge": "b", "port": 0},
        {"letter": "E", "storageNumber": [2, 1, 2], "bridge": "b", "port": 1},
        {"letter": "F", "storageNumber": [2, 1, 3], "bridge": "b", "port": 0},
        {"letter": "G", "storageNumber": [2, 1, 4], "bridge": "c", "port": 0},
        {"letter": "H", "type": "remote"}
    ]})";

TEST(AssignPortDriveLetters, ChoosesThePortByIdentifyAndSmart) {
    struct Case {
        const char* name;
        const char* smartOfPort1;
        int port0, port1;
        const char* letters0;
        const char* letters1;
        const char* unknownPortLetters;
        std::vector<std::string> sent;
    };
    const std::string e = "\\\\.\\E:", f = "\\\\.\\F:", g = "\\\\.\\G:";
    // E lies on port 1: the port-0 IDENTIFY fails there. G answers for port 0
    // with data that are not the entry's.
    const std::vector<std::string> bothPorts = {
        Identify + "A0 A1 " + e, Identify + "B0 A1 " + e, Smart + e, Identify + "A0 A1 " + f, Smart + f,
        Identify + "A0 A1 " + g, Smart + g, Identify + "B0 A1 " + g};
    const Case cases[] = {
        {"both ports: IDENTIFY and SMART through the volume decide", "C2", 1, 1, "F", "E", "G", bothPorts},
        {"a drive over its SMART threshold is matched to no port", "2C", 1, 1, "F", "", "EG", bothPorts},
        {"only port 1 present", "C2", 0, 1, "", "EFG", "", {}},
        {"only port 0 present", "C2", 1, 0, "EFG", "", "", {}},
        {"no port present", "C2", 0, 0, "", "", "EFG", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = TwoPortPc;
        json.replace(json.find(R"("smart": "2C")"), 13, std::string(R"("smart": ")") + c.smartOfPort1 + "\"");
        SimulatedPc pc(json);
        TDeviceEntry table[3] = {Entry(2, 1), Entry(2, 1), Entry(2, 1)};
        ProbeBridgePorts(table[1]);
        table[1].Port0Present = c.port0;
        table[1].Port1Present = c.port1;
        pc->ClearLog();
        AssignPortDriveLetters(table, 1, 1);
        EXPECT_EQ(Letters(table[1].Port0Letters), c.letters0);
        EXPECT_EQ(Letters(table[1].Port1Letters), c.letters1);
        EXPECT_EQ(Letters(table[1].UnknownPortLetters), c.unknownPortLetters);
        EXPECT_EQ(Letters(table[0].Port0Letters), "") << "entries below start are not touched";
        EXPECT_EQ(Letters(table[2].Port0Letters), "") << "entries past the range are not touched";
        // Nothing goes to the system drive C or to the network drive H.
        EXPECT_EQ(Sent(*pc), c.sent);
    }
}

TEST(AssignPortDriveLetters, NonPacketEntryAsksIdentifyDeviceAndLeavesAnUnmatchedPortUnknown) {
    SimulatedPc pc(R"({
        "bridges": {"b": {"ataPassThrough": true, "ports": [{"model": "A"}, {"model": "B"}]}},
        "drives": [{"letter": "E", "storageNumber": [2, 1, 2], "bridge": "b", "port": 0}]})");
    TDeviceEntry table[1] = {Entry(2, 1, 1, 1)};
    AssignPortDriveLetters(table, 1, 0);
    // The drive answers for port 0, but not with the entry's (empty) identify data.
    EXPECT_EQ(Sent(*pc), (std::vector<std::string>{Identify + "A0 EC \\\\.\\E:", Smart + "\\\\.\\E:",
                                                   Identify + "B0 EC \\\\.\\E:"}));
    EXPECT_EQ(Letters(table[0].UnknownPortLetters), "E");
    EXPECT_EQ(Letters(table[0].Port0Letters), "") << "not put on port 0, whose drive it may not be";
}

TEST(AssignPortDriveLetters, RescanClearsOnlyTheRange) {
    SimulatedPc pc(R"({"drives": [
        {"letter": "E", "storageNumber": [2, 1, 1]},
        {"letter": "F", "storageNumber": [2, 1, 2], "appearsAfterMaskReads": 1}]})");
    TDeviceEntry table[2] = {Entry(2, 1), Entry(2, 1)};
    std::memcpy(table[0].Port0Letters, "XY", 2);
    AssignPortDriveLetters(table, 1, 1);
    EXPECT_EQ(pc->MaskReads(), 4);
    EXPECT_EQ(Letters(table[1].UnknownPortLetters), "EF") << "no letter from an earlier scan stays twice";
    EXPECT_EQ(Letters(table[0].Port0Letters), "XY");
}

}  // namespace
}  // namespace qx::discovery
