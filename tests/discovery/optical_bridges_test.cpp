// The optical pass: which CD-ROM interfaces become entries, the probes each
// gets on the wire, the port data read from the bridge, and the pass's endings.

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/enumeration.h"
#include "discovery_support.h"

namespace qx::discovery {
namespace {

using qx::testing::SimulatedPc;
using support::AllZero;
using support::Letters;
using support::Sent;

// The same spelling serves here and in OpticalPc: the compiler unescapes these literals and the
// JSON parser unescapes the raw string, and both end up with the prefix \\?\. A path changed in
// one place must be changed in the other, or the expected commands no longer match.
constexpr const char* TwoPortPath = "\\\\?\\usbstor#cdrom&ven_qx&prod_two#1&0#{53f56308}";
constexpr const char* TocPath = "\\\\?\\usbstor#cdrom&ven_qx&prod_toc#2&0#{53f56308}";
constexpr const char* UaspTocPath = "\\\\?\\scsi#cdrom&ven_qx&prod_uas#3&0#{53f56308}";
constexpr const char* DeadPath = "\\\\?\\usbstor#cdrom&ven_qx&prod_dead#4&0#{53f56308}";
constexpr const char* OtherVendorPath = "\\\\?\\scsi#cdrom&ven_other&prod_dvd#5&0#{53f56308}";
constexpr const char* TzPath = "\\\\?\\scsi#cdrom&ven_tz&prod_uas#6&0#{53f56308}";
constexpr const char* SataDvdPath = "\\\\?\\scsi#cdrom&ven_qx&prod_sata#8&0#{53f56308}";
constexpr const char* NoPortsPath = "\\\\?\\usbstor#cdrom&ven_qx&prod_none#7&0#{53f56308}";

// Drives E and F share the first two storage numbers, 2 and 5, with the two-port CD-ROM and differ
// only in the third, so the first two must be what ties a letter to an entry. The disk-class
// interface at the end shares that bridge and must not become an optical entry.
const char* const OpticalPc = R"({
    "bridges": {
        "two": {"ataPassThrough": true, "portStatus": "44", "ports": [
            {"model": "QX DVD A", "serial": "A1", "firmware": "1.0", "packet": true},
            {"model": "QX DVD B", "serial": "B1", "firmware": "1.0", "packet": true}]},
        "toc": {"readToc": true},
        "uastoc": {"readToc": true},
        "dead": {},
        "other": {"ataPassThrough": true},
        "tz": {"ataPassThrough": true, "portStatus": "01"},
        "none": {"ataPassThrough": true, "portStatus": "00"},
        "sata": {"ataPassThrough": true, "portStatus": "44"}
    },
    "devices": [
        {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_two#1&0#{53f56308}", "bridge": "two",
         "instanceId": "USBSTOR\\CDROM&VEN_QX&PROD_TWO\\1&0", "parentId": "USB\\VID_1D6B&PID_0001\\0001",
         "storageNumber": [2, 5, 0]},
        {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_toc#2&0#{53f56308}", "bridge": "toc",
         "storageNumber": [2, 6, 0]},
        {"class": "cdrom", "path": "\\\\?\\scsi#cdrom&ven_qx&prod_uas#3&0#{53f56308}", "bridge": "uastoc",
         "instanceId": "SCSI\\CdRom&Ven_QX&Prod_UAS\\3&0", "parentId": "USB\\VID_1D6B&PID_0003\\0003"},
        {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_dead#4&0#{53f56308}", "bridge": "dead"},
        {"class": "cdrom", "path": "\\\\?\\scsi#cdrom&ven_other&prod_dvd#5&0#{53f56308}", "bridge": "other"},
        {"class": "cdrom", "path": "\\\\?\\scsi#cdrom&ven_tz&prod_uas#6&0#{53f56308}", "bridge": "tz",
         "instanceId": "SCSI\\CdRom&Ven_TZ&Prod_UAS\\6&0", "parentId": "USB\\VID_1D6B&PID_0006\\0006"},
        {"class": "cdrom", "path": "\\\\?\\scsi#cdrom&ven_qx&prod_sata#8&0#{53f56308}", "bridge": "sata",
         "instanceId": "SCSI\\CdRom&Ven_QX&Prod_SATA\\8&0", "parentId": "PCI\\VEN_8086&DEV_A102\\3&1&0&B8"},
        {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_none#7&0#{53f56308}", "bridge": "none"},
        {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_two#1&0#{53f56307}", "bridge": "two"}
    ],
    "drives": [
        {"letter": "E", "storageNumber": [2, 5, 1], "bridge": "two", "port": 0},
        {"letter": "F", "storageNumber": [2, 5, 2], "bridge": "two", "port": 1},
        {"letter": "G", "storageNumber": [2, 6, 1], "bridge": "toc"}
    ]})";

// Each constant is a twelve-byte CDB in hex with a space kept after the last byte, so that CDB +
// path gives exactly one string of Sent(). Dropping that trailing space breaks every comparison
// below.
const std::string EnterVendor = "FF 04 51 58 55 00 00 00 00 00 00 00 ";
const std::string Probe = "DF 10 00 00 02 00 00 00 00 00 00 FF ";
const std::string PortStatus = "DF 10 00 00 01 00 72 0F 00 00 00 FD ";
const std::string ReadToc = "43 00 00 00 00 00 00 00 10 40 00 00 ";
const std::string Sense = "03 00 00 00 12 00 00 00 00 00 00 00 ";
// The two IDENTIFY forms differ in one byte, the eleventh: A0 addresses port 0 and B0 port 1.
const std::string IdentifyPacket0 = "DF 10 00 02 00 00 00 00 00 00 A0 A1 ";
const std::string IdentifyPacket1 = "DF 10 00 02 00 00 00 00 00 00 B0 A1 ";
const std::string Smart = "DF 10 00 00 01 DA 00 00 4F C2 A0 B0 ";

// Three disk entries are already in the table.
class OpticalPass : public ::testing::Test {
protected:
    // Zeroed at the start, because the tests tell unused slots from written ones by checking that
    // they are all zero.
    TDeviceEntry table[MaxDevices] = {};
    // Goes into the pass as the number of entries present and comes out raised by those added, so
    // the first new entry lands in table[3].
    int count = 3;

    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            std::strcpy(table[i].DevicePath, "disk");
            table[i].StorageNumber = {2, 5, 0};  // the same number as an optical entry: left alone all the same
        }
    }
};

// One run over the whole scenario, checked twice: first by the commands the simulated PC logged,
// then by the entries left in the table.
TEST_F(OpticalPass, ProbesEachBridgePathAndListsWhatAnswers) {
    SimulatedPc pc(OpticalPc);
    // ASSERT, since nothing checked further down means anything if the pass did not succeed.
    ASSERT_EQ(EnumerateOpticalBridges(table, count), 1);

    // The whole log is compared, so an extra, missing or reordered command fails. All bridge
    // probes come first, in device order, and only then the volumes. E: is settled by the IDENTIFY
    // for port 0, while F: needs the one for port 1 as well. G: gets no command, because its entry
    // has no ports to compare with.
    EXPECT_EQ(Sent(*pc), (std::vector<std::string>{
        // Answers the pass-through: no READ TOC, no REQUEST SENSE; both ports hold packet drives.
        EnterVendor + TwoPortPath, Probe + TwoPortPath, PortStatus + TwoPortPath,
        IdentifyPacket0 + TwoPortPath, IdentifyPacket1 + TwoPortPath,
        // A mass-storage bridge that answers READ TOC only: one REQUEST SENSE between the probes.
        EnterVendor + TocPath, Probe + TocPath, Sense + TocPath, ReadToc + TocPath, PortStatus + TocPath,
        // The same as a UASP bridge: no REQUEST SENSE.
        EnterVendor + UaspTocPath, Probe + UaspTocPath, ReadToc + UaspTocPath, PortStatus + UaspTocPath,
        // Answers neither probe.
        EnterVendor + DeadPath, Probe + DeadPath, Sense + DeadPath, ReadToc + DeadPath, Sense + DeadPath,
        // (the UASP CD-ROM of another vendor gets nothing, nor does a SATA
        // drive of a listed vendor, which sits behind no USB device)
        EnterVendor + TzPath, Probe + TzPath, PortStatus + TzPath,
        EnterVendor + NoPortsPath, Probe + NoPortsPath, PortStatus + NoPortsPath,
        // Drive letters of the two-port bridge, decided by IDENTIFY and SMART through each volume.
        IdentifyPacket0 + "\\\\.\\E:", Smart + "\\\\.\\E:",
        IdentifyPacket0 + "\\\\.\\F:", IdentifyPacket1 + "\\\\.\\F:", Smart + "\\\\.\\F:",
    }));
    EXPECT_FALSE(pc->AnyMutexOwned());
    for (const auto& command : pc->Log()) {
        EXPECT_FALSE(command.mutexHeld);
        // This bridge would answer the pass-through and report status 44, just like the two-port
        // one. Only its PCI parent keeps it out, so the parent has to be looked up before anything
        // is sent.
        EXPECT_NE(command.path, SataDvdPath);
    }

    struct Expected {
        const char* path;
        int uasp;
        // The second value of the scenario's storageNumber; an interface that has none is expected
        // to read 0.
        std::uint32_t deviceNumber;
        const char* parent;
        int packet, port0, port1;
        const char* letters0;
        const char* letters1;
        const char* unknownPortLetters;
    };
    // Five of the eight CD-ROM interfaces, in device order. The dead bridge, the other vendor's
    // drive and the SATA drive leave no gap in the table. Answering a probe is enough for an
    // entry: the last row has status 00 and no ports, yet it is listed. Parent IDs come out in
    // lower case, and stay empty where the scenario gives no instance ID.
    const Expected expected[] = {
        {TwoPortPath, 0, 5, "usb\\vid_1d6b&pid_0001\\0001", 1, 1, 1, "E", "F", ""},
        // A failed port status read leaves the entry without ports: its
        // letters lie on a port no one knows.
        {TocPath, 0, 6, "", 0, 0, 0, "", "", "G"},
        {UaspTocPath, 1, 0, "usb\\vid_1d6b&pid_0003\\0003", 0, 0, 0, "", "", ""},
        {TzPath, 1, 0, "usb\\vid_1d6b&pid_0006\\0006", 1, 0, 0, "", "", ""},
        {NoPortsPath, 0, 0, "", 0, 0, 0, "", "", ""},
    };
    // Must hold before the loop, which reads table[3] to table[7].
    ASSERT_EQ(count, 3 + 5);
    EXPECT_STREQ(table[2].DevicePath, "disk");
    // These entries carry storage number 2, 5, which E and F would match, so empty letters show
    // that the letter step starts at the first new entry and not at the top of the table.
    EXPECT_EQ(Letters(table[2].Port0Letters), "") << "entries before the pass keep their letters";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TDeviceEntry& entry = table[3 + i];
        const Expected& e = expected[i];
        EXPECT_STREQ(entry.DevicePath, e.path);
        EXPECT_EQ(entry.IsUasp, e.uasp);
        EXPECT_EQ(entry.StorageNumber.DeviceNumber, e.deviceNumber);
        EXPECT_STREQ(entry.ParentId, e.parent);
        EXPECT_EQ(entry.IsPacketDevice, e.packet);
        EXPECT_EQ(entry.Port0Present, e.port0);
        EXPECT_EQ(entry.Port1Present, e.port1);
        EXPECT_EQ(Letters(entry.Port0Letters), e.letters0);
        EXPECT_EQ(Letters(entry.Port1Letters), e.letters1);
        EXPECT_EQ(Letters(entry.UnknownPortLetters), e.unknownPortLetters);
    }
    // The identify data are what each port's drive answered.
    EXPECT_EQ(table[3].Port0Identify[1], 0x80);
    // The model starts at word 27, which is byte 54, and ATA strings hold the two characters of
    // each word swapped: "QX", " D", "VD", " A" are stored as "XQ", "D ", "DV", "A ".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&table[3].Port0Identify[54]), 8), "XQD DVA ");
    // The B in the model shows that the second answer went to the field of port 1 and did not
    // overwrite that of port 0.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&table[3].Port1Identify[54]), 8), "XQD DVB ");
    // Slots from 8 (3 + 5) on were never used and must be zero throughout. Slots 4 to 7 are
    // entries without a present port, so only their identify data must be zero.
    for (int i = 4; i < MaxDevices; ++i) {
        if (i >= 8) ASSERT_TRUE(AllZero(table[i])) << i;
        else EXPECT_TRUE(std::all_of(std::begin(table[i].Port0Identify), std::end(table[i].Port0Identify),
                                     [](std::uint8_t b) { return b == 0; }));
    }
}

// Calls the port step alone on a hand-made entry, so the log holds just the register read and the
// IDENTIFYs that follow from its value.
TEST_F(OpticalPass, PortStatusRegisterDecidesPortsAndIdentifyForm) {
    struct Case {
        const char* status;
        int packet, port0, port1;
        // An empty list means that the register read is the only command allowed.
        std::vector<std::string> identify;  // CDBs after the register read
    };
    // Row 40 shows that bit 0x40 stands for port 1, so in 44 the remaining 0x04 adds port 0. Value
    // 01 marks a packet device with no port present, hence no IDENTIFY. A0 is not zero and still
    // yields nothing, and a rejected read ends the same way as 00.
    const Case cases[] = {
        {"44", 1, 1, 1, {IdentifyPacket0, IdentifyPacket1}},
        {"40", 1, 0, 1, {IdentifyPacket1}},
        {"01", 1, 0, 0, {}},
        {"00", 0, 0, 0, {}},
        {"A0", 0, 0, 0, {}},
        {"reject", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A new simulated PC for each case, so the log starts empty and the status is the only
        // thing that varies.
        SimulatedPc pc(std::string(R"({"bridges": {"b": {"ataPassThrough": true, "portStatus": ")") + c.status +
                       R"("}}, "devices": [{"class": "cdrom", "path": "usbstor#cd#1", "bridge": "b"}]})");
        // The path is the only field filled in; the rest starts at zero, so any flag found set
        // afterwards was set by the call.
        TDeviceEntry entry{};
        std::strcpy(entry.DevicePath, "usbstor#cd#1");
        ProbeBridgePorts(entry);
        EXPECT_EQ(entry.IsPacketDevice, c.packet);
        EXPECT_EQ(entry.Port0Present, c.port0);
        EXPECT_EQ(entry.Port1Present, c.port1);
        // The register read is expected in each case, the rejected one included, and is not
        // repeated.
        std::vector<std::string> expected{PortStatus + "usbstor#cd#1"};
        for (const std::string& cdb : c.identify) expected.push_back(cdb + "usbstor#cd#1");
        EXPECT_EQ(Sent(*pc), expected);
    }
}

// Separates the result from the count: 0 is returned only when the CD-ROM set cannot be opened. An
// empty set, a scan cut short and a skipped path all return 1, so a caller has to look at count to
// learn whether anything was added.
TEST_F(OpticalPass, FailureEndings) {
    struct Case {
        const char* name;
        std::string scenario;
        int result;
        int added;
    };
    const std::string bridge = R"("bridges": {"b": {"ataPassThrough": true}})";
    // The first case does have a usable device, so its 0 comes from the unavailable set alone. In
    // the third, the device after the failing one is sound but never reached, which leaves one
    // entry. The long path is 8 + 252 = 260 characters before its terminator.
    const Case cases[] = {
        {"no CD-ROM set", "{" + bridge + R"(, "devices": [{"class": "cdrom", "path": "usbstor#1", "bridge": "b"}],
                                            "unavailable": ["cdrom"]})", 0, 0},
        {"no CD-ROM present", "{" + bridge + "}", 1, 0},
        {"a failed detail request ends the scan", "{" + bridge + R"(, "devices": [
            {"class": "cdrom", "path": "usbstor#1", "bridge": "b"},
            {"class": "cdrom", "path": "usbstor#2", "bridge": "b", "detailFails": true},
            {"class": "cdrom", "path": "usbstor#3", "bridge": "b"}]})", 1, 1},
        {"a path longer than the field is left out and gets nothing", "{" + bridge + R"(, "devices": [
            {"class": "cdrom", "path": "usbstor#)" + std::string(252, 'x') + R"(", "bridge": "b"}]})", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPc pc(c.scenario);
        // A byte copy of the whole table, so that the comparison also covers the three disk
        // entries and the unused slots.
        TDeviceEntry before[MaxDevices];
        std::memcpy(before, table, sizeof table);
        // The fixture sets count once per test, not once per case, and the call below changes it.
        count = 3;
        EXPECT_EQ(EnumerateOpticalBridges(table, count), c.result);
        EXPECT_EQ(count, 3 + c.added);
        if (c.added == 0) {
            EXPECT_EQ(std::memcmp(before, table, sizeof table), 0) << "table untouched";
            EXPECT_TRUE(pc->Log().empty());
            // With nothing added, the drive letters are not even looked up.
            EXPECT_EQ(pc->MaskReads(), 0);
        } else {
            EXPECT_STREQ(table[3].DevicePath, "usbstor#1");
            EXPECT_TRUE(AllZero(table[4]));
            EXPECT_GT(pc->MaskReads(), 0) << "the accepted entry is completed with its letters";
        }
        // The device set must be closed on each of these endings, including the scan that breaks
        // off.
        EXPECT_EQ(pc->OpenSetCount(), 0);
        // Clears the slots after the three disk entries so the next case starts with an unused
        // tail. The checks above are EXPECTs, which do not leave the loop body, so this also runs
        // after a failed one.
        std::memset(&table[3], 0, sizeof table - 3 * sizeof table[0]);
    }
}

TEST_F(OpticalPass, StopsAtAFullTable) {
    SimulatedPc pc(support::BridgesScenario(MaxDevices + 1));
    // Gives the pass the whole table; the fixture's disk entries are overwritten.
    count = 0;
    // Running out of room is not a failure: the result is still 1.
    ASSERT_EQ(EnumerateOpticalBridges(table, count), 1);
    EXPECT_EQ(count, MaxDevices);
    // The CD-ROM of bridge i is devices[3 * i + 1]. The first one without a slot is i =
    // MaxDevices, giving 3 * MaxDevices + 1; the last one with a slot is i = MaxDevices - 1,
    // giving 3 * MaxDevices - 2.
    const std::string last = pc->GetScenario().devices[3 * MaxDevices + 1].path;
    EXPECT_STREQ(table[MaxDevices - 1].DevicePath, pc->GetScenario().devices[3 * MaxDevices - 2].path.c_str());
    // The surplus bridge must not be probed at all, so room has to be checked before the first
    // command and not when the entry is stored.
    for (const auto& command : pc->Log()) ASSERT_NE(command.path, last);

    // A table that arrives full takes nothing, sends nothing and is not written past its end.
    pc->ClearLog();
    // The guard has the array's element type and directly follows it, so a write to
    // table[MaxDevices] would land there and show up as a nonzero byte.
    struct {
        TDeviceEntry table[MaxDevices] = {};
        TDeviceEntry guard = {};
    } full;
    // The table itself is all zero; count alone tells the pass that it is full.
    count = MaxDevices;
    EXPECT_EQ(EnumerateOpticalBridges(full.table, count), 1);
    EXPECT_EQ(count, MaxDevices);
    EXPECT_TRUE(AllZero(full.guard));
    EXPECT_TRUE(pc->Log().empty());
}

}  // namespace
}  // namespace qx::discovery
