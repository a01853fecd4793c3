// The simulated PC as the Windows-system seam sees it.

#include <gtest/gtest.h>

#include <cstring>

#include "sim/sim_pc.h"

namespace qx::sim {
namespace {

using namespace qx::platform;

constexpr const char* Pc = R"({
    "windowsDirectory": "D:\\WINDOWS",
    "bridges": {"b": {}},
    "devices": [
        {"class": "disk", "path": "\\\\?\\usbstor#disk#1", "instanceId": "USBSTOR\\DISK\\1",
         "parentId": "USB\\VID_1\\A", "storageNumber": [7, 1, 0], "bridge": "b"},
        {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom#1", "instanceId": "USBSTOR\\CDROM\\1", "bridge": "b"},
        {"class": "disk", "path": "\\\\?\\ide#disk#2", "detailFails": true},
        {"class": "ses", "path": "\\\\?\\scsi#ses#1", "unopenable": true, "storageNumber": [1, 1, 1]}
    ],
    "devnodes": [{"setupClass": "diskdrive", "instanceId": "SCSI\\DISK\\9", "parentId": "USB\\VID_1\\A"}],
    "drives": [{"letter": "C"}, {"letter": "E", "storageNumber": [7, 1, 1], "bridge": "b"},
               {"letter": "Z", "type": "remote", "appearsAfterMaskReads": 1}],
    "unavailable": ["enclosure"]
})";

std::string DetailPath(SimPc& pc, DeviceInfoSet set, const DeviceInterfaceData& iface, bool& ok) {
    std::uint32_t required = 0, error = 0;
    EXPECT_FALSE(pc.GetDeviceInterfaceDetail(set, iface, nullptr, 0, required, error));
    EXPECT_EQ(error, ErrorInsufficientBuffer);
    std::vector<char> buffer(required);
    ok = pc.GetDeviceInterfaceDetail(set, iface, buffer.data(), required, required, error);
    return ok ? std::string(buffer.data() + InterfaceDetailPathOffset) : std::string();
}

TEST(SimPc, InterfaceSetsFollowClassAndOrder) {
    SimPc pc(ParseScenario(Pc));
    EXPECT_EQ(pc.GetClassDevs(GuidDevinterfaceEnclosure, DigcfDeviceInterface | DigcfPresent), InvalidDeviceInfoSet);

    const DeviceInfoSet disks = pc.GetClassDevs(GuidDevinterfaceDisk, DigcfDeviceInterface | DigcfPresent);
    ASSERT_NE(disks, InvalidDeviceInfoSet);
    DeviceInterfaceData iface{};
    bool ok = false;
    ASSERT_TRUE(pc.EnumDeviceInterfaces(disks, GuidDevinterfaceDisk, 0, iface));
    EXPECT_EQ(DetailPath(pc, disks, iface, ok), "\\\\?\\usbstor#disk#1");
    EXPECT_TRUE(ok);
    ASSERT_TRUE(pc.EnumDeviceInterfaces(disks, GuidDevinterfaceDisk, 1, iface));
    DetailPath(pc, disks, iface, ok);
    EXPECT_FALSE(ok) << "detailFails fails the second request";
    EXPECT_FALSE(pc.EnumDeviceInterfaces(disks, GuidDevinterfaceDisk, 2, iface));
    pc.DestroyDeviceInfoList(disks);
    EXPECT_EQ(pc.OpenSetCount(), 0);
}

TEST(SimPc, NodeWalkGivesInstanceAndParentIds) {
    SimPc pc(ParseScenario(Pc));
    const DeviceInfoSet set = pc.GetClassDevs(GuidDevclassDiskDrive, DigcfPresent);
    std::vector<std::pair<std::string, std::string>> walk;
    DevInst node = 0;
    for (std::uint32_t i = 0; pc.EnumDeviceInfo(set, i, node); ++i) {
        char id[256] = {}, parentId[256] = {};
        ASSERT_TRUE(pc.GetDeviceId(node, id, sizeof id));
        DevInst parent = 0;
        if (pc.GetParent(node, parent)) {
            ASSERT_TRUE(pc.GetDeviceId(parent, parentId, sizeof parentId));
        }
        walk.emplace_back(id, parentId);
    }
    pc.DestroyDeviceInfoList(set);
    EXPECT_EQ(walk, (std::vector<std::pair<std::string, std::string>>{{"USBSTOR\\DISK\\1", "USB\\VID_1\\A"},
                                                                       {"SCSI\\DISK\\9", "USB\\VID_1\\A"}}));
    char small[4];
    EXPECT_FALSE(pc.GetDeviceId(1, small, sizeof small)) << "a buffer too small fails";
}

TEST(SimPc, DrivesNumbersAndDirectory) {
    SimPc pc(ParseScenario(Pc));
    StorageDeviceNumber number{};
    EXPECT_TRUE(pc.QueryDeviceNumber("\\\\?\\USBSTOR#DISK#1", number)) << "paths compare without case";
    EXPECT_EQ(number.DeviceType, 7u);
    EXPECT_FALSE(pc.QueryDeviceNumber("\\\\?\\scsi#ses#1", number)) << "an unopenable path has no number";

    EXPECT_EQ(pc.QueryLogicalDrives(), (1u << 2) | (1u << 4));
    EXPECT_EQ(pc.QueryLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 25)) << "Z appears on the second read";
    EXPECT_EQ(pc.QueryDriveType("Z:\\"), DriveRemote);
    EXPECT_EQ(pc.QueryDriveType("Q:\\"), DriveNoRootDir);
    EXPECT_TRUE(pc.QueryDeviceNumber("\\\\.\\E:", number));
    EXPECT_EQ(number.PartitionNumber, 1u);

    char directory[512];
    EXPECT_EQ(pc.QueryWindowsDirectory(directory, sizeof directory), 10u);
    EXPECT_STREQ(directory, "D:\\WINDOWS");
}

// A request of `cdbLength` CDB bytes that moves `length` bytes of `data`.
PassThroughRequest Request(std::array<std::uint8_t, 16> cdb, std::uint8_t cdbLength, DataDirection direction,
                           std::uint8_t* data, std::uint32_t length) {
    PassThroughRequest request;
    request.Cdb = cdb;
    request.CdbLength = cdbLength;
    request.Direction = direction;
    request.DataBuffer = data;
    request.DataTransferLength = length;
    return request;
}

TEST(SimPc, CommandsReachTheBridgeBehindEveryPathAndVolume) {
    SimPc pc(ParseScenario(Pc));
    std::uint8_t data[40] = {};
    const PassThroughRequest inquiry = Request({0x12, 0, 0, 0, 0x28}, 12, DataDirection::In, data, 40);
    for (const char* path : {"\\\\?\\usbstor#disk#1", "\\\\?\\usbstor#cdrom#1", "\\\\.\\E:"}) {
        std::memset(data, 0, sizeof data);
        const PassThroughResult result = pc.Execute(path, inquiry);
        EXPECT_TRUE(result.Succeeded()) << path;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 36), 4), "k753") << path;
    }
    EXPECT_TRUE(pc.Execute("\\\\?\\ide#disk#2", inquiry).Succeeded());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 8), "GENERIC ");
    // A path held open elsewhere and one that is gone fail the open with
    // Windows' codes and words for them.
    const PassThroughResult held = pc.Execute("\\\\?\\scsi#ses#1", inquiry);
    const PassThroughResult gone = pc.Execute("\\\\?\\nowhere", inquiry);
    EXPECT_FALSE(held.Opened);
    EXPECT_FALSE(gone.Opened);
    EXPECT_EQ(pc.ErrorText(held.LastError),
              "The process cannot access the file because it is being used by another process. (32)");
    EXPECT_EQ(pc.ErrorText(gone.LastError), "The system cannot find the file specified. (2)");
    EXPECT_EQ(pc.Log().size(), 4u) << "unopened paths receive nothing";
}

// With senseWithStatus the sense data comes with the CHECK CONDITION and no
// longer waits for a REQUEST SENSE; without it, nothing comes and it waits.
TEST(SimPc, SenseDataWithTheStatusOnlyWhereTheScenarioAsksForIt) {
    for (const bool withStatus : {false, true}) {
        SCOPED_TRACE(withStatus);
        SimPc pc(ParseScenario(std::string(R"({"senseWithStatus": )") + (withStatus ? "true" : "false") +
                               R"(, "bridges": {"b": {}}, "devices": [{"class": "disk", "path": "p", "bridge": "b"}]})"));
        PassThroughRequest unknown;
        unknown.Cdb = {0xC5};
        unknown.CdbLength = 6;
        const PassThroughResult result = pc.Execute("p", unknown);
        EXPECT_EQ(result.ScsiStatus, 0x02);
        const std::vector<std::uint8_t> sense(result.Sense.begin(), result.Sense.begin() + result.SenseLength);
        if (withStatus) {
            ASSERT_EQ(sense.size(), 18u);
            EXPECT_EQ(sense[0], 0x70);
            EXPECT_EQ(sense[2], 0x05);
            EXPECT_EQ(sense[12], 0x20);
        } else {
            EXPECT_TRUE(sense.empty());
        }
        EXPECT_EQ(pc.FindBridge("b")->PendingSense().key, withStatus ? 0x00 : 0x05);
    }
}

// Firmware that reports an error after its data phase: the data in has
// reached the buffer, the data out has taken effect, and the command failed.
TEST(SimPc, FailAfterDataMovesTheDataAndStillFails) {
    SimPc pc(ParseScenario(R"({"bridges": {"b": {"failAfterData": ["12", "15"], "reject": ["1A 08 60"]}},
                               "devices": [{"class": "disk", "path": "d", "bridge": "b"}]})"));
    std::uint8_t data[40] = {};
    const PassThroughResult read = pc.Execute("d", Request({0x12, 0, 0, 0, 0x28}, 12, DataDirection::In, data, 40));
    EXPECT_FALSE(read.Succeeded());
    EXPECT_EQ(read.ScsiStatus, 0x02);
    EXPECT_EQ(read.DataTransferLength, 40u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 36), 4), "k753");
    EXPECT_EQ(pc.FindBridge("b")->PendingSense().key, 0x05);

    std::uint8_t list[12] = {0, 0, 0, 0, 0x20, 0x06, 0x30, 0, 0x10, 0, 0, 0};
    EXPECT_FALSE(pc.Execute("d", Request({0x15, 0x11, 0, 0, 12, 0}, 6, DataDirection::Out, list, 12)).Succeeded());
    EXPECT_EQ(pc.FindBridge("b")->Page()->current, 0x10);
    EXPECT_EQ(pc.FindBridge("b")->Page()->saved, 0x10);

    // A command that fails anyway moves nothing.
    std::uint8_t page[40] = {};
    const PassThroughResult rejected =
        pc.Execute("d", Request({0x1A, 0x08, 0x60, 0, 0x40, 0}, 6, DataDirection::In, page, 40));
    EXPECT_FALSE(rejected.Succeeded());
    EXPECT_EQ(rejected.DataTransferLength, 0u);
    EXPECT_EQ(page[0], 0);
}

// A bridge that hangs on (or refuses) the first commands of a kind and then
// answers again: each prefix counts its own commands, `timeout` wins without
// using up a count, and a command that timed out is not counted as refused;
// and one that hangs for good after a number of commands.
TEST(SimPc, TimeoutFirstAndRejectFirstMeanTheFirstCommandsOfEachPrefixOnly) {
    SimPc pc(ParseScenario(R"({"bridges": {"b": {"timeoutFirst": {"12": 2, "12 01": 1, "1A": 1},
                                                  "timeout": ["1A 08 60"], "rejectFirst": {"12": 3},
                                                  "hangAfter": 9}},
                               "devices": [{"class": "disk", "path": "d", "bridge": "b"}]})"));
    struct Step {
        std::array<std::uint8_t, 16> cdb;
        bool timesOut;
        bool succeeds;
    };
    const Step steps[] = {
        {{0x12, 0x01, 0x80, 0, 0x24, 0}, true, false},   // the first of "12" and of "12 01"
        {{0x12, 0, 0, 0, 0x24, 0}, true, false},         // the second of "12"
        {{0x12, 0x01, 0x80, 0, 0x24, 0}, false, false},  // the first "12" that did not time out: refused
        {{0x1A, 0x08, 0x60, 0, 0x28, 0}, true, false},   // `timeout` names it: "1A" keeps its count
        {{0x1A, 0x08, 0x20, 0, 0x28, 0}, true, false},   // the first of "1A"
        {{0x1A, 0x08, 0x20, 0, 0x28, 0}, false, true},
        {{0x12, 0, 0, 0, 0x24, 0}, false, false},        // the second refused
        {{0x12, 0, 0, 0, 0x24, 0}, false, false},        // the third refused
        {{0x12, 0, 0, 0, 0x24, 0}, false, true},
        {{0x12, 0, 0, 0, 0x24, 0}, true, false},         // nine commands answered: hung for good
        {{0x03, 0, 0, 0, 0x12, 0}, true, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        std::uint8_t data[40] = {};
        const PassThroughResult result = pc.Execute("d", Request(steps[i].cdb, 6, DataDirection::In, data, 40));
        EXPECT_EQ(result.TimedOut, steps[i].timesOut);
        EXPECT_EQ(result.Succeeded(), steps[i].succeeds);
    }
}

// A slow answer takes its time, on the simulated clock; one slower than the
// request's time-out is a time-out, which costs the time-out, and what the
// command did in the firmware stays done.
TEST(SimPc, AnAnswerSlowerThanTheTimeOutIsATimeOut) {
    SimPc pc(ParseScenario(R"({"bridges": {"b": {"slow": {"12": 10000, "15": 10001}}},
                               "devices": [{"class": "disk", "path": "d", "bridge": "b"}]})"));
    struct Step {
        const char* name;
        std::array<std::uint8_t, 16> cdb;
        DataDirection direction;
        std::uint32_t length;
        bool timesOut;
        std::uint64_t costMs;
    };
    std::uint8_t data[40] = {0, 0, 0, 0, 0x20, 0x06, 0x10};  // the write's parameter list, then INQUIRY's room
    const Step steps[] = {
        {"slower than the time-out", {0x15, 0x11, 0, 0, 12, 0}, DataDirection::Out, 12, true, 10000},
        {"as slow as the time-out", {0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36, false, 10000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint64_t before = pc.ClockMs();
        const PassThroughResult result = pc.Execute("d", Request(step.cdb, 6, step.direction, data, step.length));
        EXPECT_EQ(result.TimedOut, step.timesOut);
        EXPECT_EQ(result.Succeeded(), !step.timesOut);
        EXPECT_EQ(pc.ClockMs() - before, step.costMs);
    }
    std::uint8_t page[40] = {};
    ASSERT_TRUE(pc.Execute("d", Request({0x1A, 0x08, 0x20, 0, 0x28, 0}, 6, DataDirection::In, page, 40)).Succeeded());
    EXPECT_EQ(page[6], 0x10) << "the timed-out write took effect in the firmware";
}

}  // namespace
}  // namespace qx::sim
