// The disk pass: which disk interfaces become entries, with what, in which
// order, what is sent to get there, and how each way out leaves the table.

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/enumeration.h"
#include "discovery_support.h"

namespace qx::discovery {

using platform::StorageDeviceNumber;
namespace {

using qx::testing::SimulatedPc;
using support::AllZero;
using support::Letters;
using support::PathsReached;

constexpr const char* IdePath = "\\\\?\\ide#diskwdc#5&1#{53f56307}";
constexpr const char* UsbPath = "\\\\?\\usbstor#disk&ven_qx&prod_ssd&rev_0100#0001&0#{53f56307}";
constexpr const char* OtherChipPath = "\\\\?\\usbstor#disk&ven_qx&prod_old&rev_0100#0002&0#{53f56307}";
constexpr const char* UaspPath = "\\\\?\\scsi#disk&ven_qx&prod_uas#4&1&0&0#{53f56307}";
constexpr const char* UpperUaspPath = "\\\\?\\SCSI#Disk&Ven_QX&Prod_UAS#5&2&0&0#{53f56307}";
constexpr const char* DeepUaspPath = "\\\\?\\scsi#disk&ven_qx&prod_uas#6&3&0&0#{53f56307}";
constexpr const char* SataPath = "\\\\?\\scsi#disk&ven_qx&prod_sata#4&9&0&0#{53f56307}";

// A PC with a system disk, a disk behind a chip of another code, target
// bridges as mass-storage and UASP disks (one a level below its USB device),
// volumes on them, and a SATA disk on the SCSI bus that would answer as the
// target chip but sits behind no USB device.
const char* const MixedPc = R"({
    "bridges": {"ssd": {}, "uas": {}, "uas2": {}, "uas3": {}, "sata": {}, "old": {"chipId": "k999"}},
    "devices": [
        {"class": "disk", "path": "\\\\?\\ide#diskwdc#5&1#{53f56307}", "storageNumber": [7, 0, 0]},
        {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_ssd&rev_0100#0001&0#{53f56307}", "bridge": "ssd",
         "instanceId": "USBSTOR\\DISK&VEN_QX&PROD_SSD&REV_0100\\0001&0", "parentId": "USB\\VID_1D6B&PID_0001\\0001",
         "storageNumber": [7, 1, 0]},
        {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_old&rev_0100#0002&0#{53f56307}", "bridge": "old",
         "instanceId": "USBSTOR\\DISK&VEN_QX&PROD_OLD&REV_0100\\0002&0", "parentId": "USB\\VID_1D6B&PID_0002\\0002",
         "storageNumber": [7, 2, 0]},
        {"class": "disk", "path": "\\\\?\\scsi#disk&ven_qx&prod_uas#4&1&0&0#{53f56307}", "bridge": "uas",
         "instanceId": "SCSI\\Disk&Ven_QX&Prod_UAS\\4&1&0&0", "parentId": "USB\\VID_1D6B&PID_0003\\A3",
         "storageNumber": [7, 3, 0]},
        {"class": "disk", "path": "\\\\?\\SCSI#Disk&Ven_QX&Prod_UAS#5&2&0&0#{53f56307}", "bridge": "uas2",
         "instanceId": "SCSI\\Disk&Ven_QX&Prod_UAS\\5&2&0&0", "parentId": "USB\\VID_1D6B&PID_0003\\A4"},
        {"class": "disk", "path": "\\\\?\\scsi#disk&ven_qx&prod_sata#4&9&0&0#{53f56307}", "bridge": "sata",
         "instanceId": "SCSI\\Disk&Ven_QX&Prod_SATA\\4&9&0&0", "parentId": "PCI\\VEN_8086&DEV_A102\\3&1&0&B8",
         "storageNumber": [7, 4, 0]},
        {"class": "disk", "path": "\\\\?\\scsi#disk&ven_qx&prod_uas#6&3&0&0#{53f56307}", "bridge": "uas3",
         "instanceId": "SCSI\\Disk&Ven_QX&Prod_UAS\\6&3&0&0", "parentId": "UASPSTOR\\A5&0"},
        {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx#9#{53f56308}", "bridge": "ssd"}
    ],
    "devnodes": [
        {"setupClass": "cdromdrive", "instanceId": "UASPSTOR\\A5&0", "parentId": "USB\\VID_1D6B&PID_0003\\A5"},
        {"setupClass": "cdromdrive", "instanceId": "PCI\\VEN_8086&DEV_A102\\3&1&0&B8", "parentId": "PCI\\ROOT"}
    ],
    "drives": [
        {"letter": "C", "storageNumber": [7, 0, 1]},
        {"letter": "E", "storageNumber": [7, 1, 1]},
        {"letter": "F", "storageNumber": [7, 3, 1]},
        {"letter": "G", "storageNumber": [7, 1, 2]},
        {"letter": "H", "storageNumber": [7, 2, 1]}
    ]})";

class DiskPass : public ::testing::Test {
protected:
    TDeviceEntry table[MaxDevices];
    int count = MaxDevices;

    void SetUp() override { std::memset(table, 0xA5, sizeof table); }
};

TEST_F(DiskPass, ListsTargetBridgesInEnumerationOrderWithTheirFields) {
    SimulatedPc pc(MixedPc);
    ASSERT_EQ(EnumerateDiskBridges(table, count), 1);
    ASSERT_EQ(count, 3);

    struct Expected {
        const char* path;
        int uasp;
        StorageDeviceNumber number;
        const char* parent;
        const char* letters;
    };
    const Expected expected[] = {
        {UsbPath, 0, {7, 1, 0}, "usb\\vid_1d6b&pid_0001\\0001", "EG"},
        {UaspPath, 1, {7, 3, 0}, "usb\\vid_1d6b&pid_0003\\a3", "F"},
        {DeepUaspPath, 1, {0, 0, 0}, "uaspstor\\a5&0", ""},
    };
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const TDeviceEntry& entry = table[i];
        EXPECT_STREQ(entry.DevicePath, expected[i].path);
        EXPECT_EQ(entry.IsUasp, expected[i].uasp);
        EXPECT_EQ(entry.StorageNumber.DeviceType, expected[i].number.DeviceType);
        EXPECT_EQ(entry.StorageNumber.DeviceNumber, expected[i].number.DeviceNumber);
        EXPECT_EQ(entry.StorageNumber.PartitionNumber, expected[i].number.PartitionNumber);
        EXPECT_STREQ(entry.ParentId, expected[i].parent);
        EXPECT_EQ(Letters(entry.Port0Letters), expected[i].letters);
        // Port fields belong to the optical pass.
        TDeviceEntry rest = entry;
        std::memset(rest.DevicePath, 0, sizeof rest.DevicePath);
        std::memset(rest.ParentId, 0, sizeof rest.ParentId);
        std::memset(rest.Port0Letters, 0, sizeof rest.Port0Letters);
        rest.StorageNumber = {};
        rest.IsUasp = 0;
        EXPECT_TRUE(AllZero(rest));
    }
    for (int i = count; i < MaxDevices; ++i) ASSERT_TRUE(AllZero(table[i])) << i;
}

TEST_F(DiskPass, IdentifiesOnlyBridgePathsAndHoldsTheMutexThroughout) {
    SimulatedPc pc(MixedPc);
    EnumerateDiskBridges(table, count);

    // No command to the IDE disk, the CD-ROM or a volume: only the chip is
    // asked. Nothing at all to a SCSI disk with no USB device above it (the
    // SATA disk), nor to one whose device tree is not known (the node's tail
    // is matched case-sensitively against the path, and misses the
    // upper-case one): the bridges' own opcodes mean something else there.
    EXPECT_EQ(PathsReached(*pc), (std::vector<std::string>{UsbPath, OtherChipPath, UaspPath, DeepUaspPath}));
    for (const auto& command : pc->Log()) {
        EXPECT_NE(command.path, SataPath);
        EXPECT_NE(command.path, UpperUaspPath);
    }
    for (const auto& command : pc->Log()) {
        EXPECT_TRUE(command.mutexHeld) << command.path;
        EXPECT_EQ(command.cdb.size(), 12u);
    }
    EXPECT_EQ(SimulatedPc::Hex(pc->Log()[0].cdb), "12 00 00 00 28 00 00 00 00 00 00 00");
    EXPECT_NE(pc->OpenNamedMutex(DiscoveryMutexName), nullptr) << "the pass created the named mutex";
    EXPECT_FALSE(pc->AnyMutexOwned());
    EXPECT_EQ(pc->OpenSetCount(), 0);
}

TEST_F(DiskPass, FailureEndings) {
    struct Case {
        const char* name;
        std::string devices;
        int result;
        std::vector<std::string> listed;  // paths, in order
        int maskReads;                    // drive letters are assigned only when something was listed
    };
    auto disk = [](const std::string& tail, const std::string& extra = R"("bridge": "b")") {
        return R"({"class": "disk", "path": "\\\\?\\usbstor#disk&)" + tail + R"(", )" + extra + "}";
    };
    const std::string prefix = "\\\\?\\usbstor#disk&";
    const Case cases[] = {
        {"no disk set", disk("1#") + R"(], "unavailable": ["disk"])", 0, {}, 0},
        {"no disk present", "]", 1, {}, 0},
        {"detail request fails", disk("1#") + "," + disk("2#", R"("bridge": "b", "detailFails": true)") + "," +
                                     disk("3#") + "]",
         1, {prefix + "1#"}, 2},
        {"unidentified chip leaves its position free", disk("1#", R"("bridge": "x")") + "," + disk("2#") + "]", 1,
         {prefix + "2#"}, 2},
        {"path longer than the field is left out", disk(std::string(242, 'p') + "#") + "," +
                                                       disk(std::string(241, 'q') + "#") + "]",
         1, {prefix + std::string(241, 'q') + "#"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(table, 0xA5, sizeof table);
        count = MaxDevices;
        SimulatedPc pc(R"({"bridges": {"b": {}, "x": {"chipId": "k999"}}, "devices": [)" + c.devices + "}");
        EXPECT_EQ(EnumerateDiskBridges(table, count), c.result);
        ASSERT_EQ(count, static_cast<int>(c.listed.size()));
        for (int i = 0; i < count; ++i) EXPECT_EQ(table[i].DevicePath, c.listed[static_cast<std::size_t>(i)]);
        for (int i = count; i < MaxDevices; ++i) ASSERT_TRUE(AllZero(table[i])) << i;
        EXPECT_EQ(pc->MaskReads(), c.maskReads);
        EXPECT_FALSE(pc->AnyMutexOwned());
        EXPECT_EQ(pc->OpenSetCount(), 0);
    }
}

TEST_F(DiskPass, FillsTheTableAtItsCapacity) {
    SimulatedPc pc(support::BridgesScenario(MaxDevices + 1));
    ASSERT_EQ(EnumerateDiskBridges(table, count), 1);
    EXPECT_EQ(count, MaxDevices);
    EXPECT_STREQ(table[MaxDevices - 1].DevicePath, pc->GetScenario().devices[3 * (MaxDevices - 1)].path.c_str());
    const std::string last = pc->GetScenario().devices[3 * MaxDevices].path;
    for (const auto& command : pc->Log()) ASSERT_NE(command.path, last) << "the disk past the capacity is not asked";

    // A smaller capacity is honoured the same way, and nothing beyond it is touched.
    TDeviceEntry small[3];
    std::memset(small, 0xA5, sizeof small);
    int capacity = 2;
    ASSERT_EQ(EnumerateDiskBridges(small, capacity), 1);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(small[2].DevicePath[0], static_cast<char>(0xA5));
}

TEST_F(DiskPass, EachSimulatedPcGetsItsOwnMutexHandle) {
    for (int run = 0; run < 3; ++run) {
        SimulatedPc pc(MixedPc);
        EnumerateDiskBridges(table, count);
        EXPECT_NE(pc->OpenNamedMutex(DiscoveryMutexName), nullptr) << run;
        ASSERT_FALSE(pc->Log().empty());
        for (const auto& command : pc->Log()) EXPECT_TRUE(command.mutexHeld) << run;
        count = MaxDevices;
    }
}

}  // namespace
}  // namespace qx::discovery
