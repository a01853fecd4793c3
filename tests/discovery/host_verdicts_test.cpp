// The host view's pure parts: each feature's verdict from the saved page and
// the host's facts, usb-storage's quirks list, and the UAS setting in a
// device's descriptors.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "discovery/host_verdicts.h"
#include "discovery/usb_descriptors.h"
#include "discovery/usb_storage_quirks.h"
#include "discovery/windows_host_facts.h"

namespace qx::discovery::host {
namespace {

using config::FlagDisableAutoPower;
using config::FlagDisableCdrom;
using config::FlagDisableSes;
using config::FlagDisableU1U2;
using config::FlagDisableUasp;

// A Linux host at 5000 Mbit/s with uas bound, LPM enabled and permitted,
// the disk alone behind the interface.
HostFacts UasHost() {
    // The baseline for the Linux cases: each one changes a few members of a fresh copy, so a new
    // value here shifts the meaning of the cases that don't set that member themselves.
    HostFacts facts;
    facts.vendorId = "2f1a";
    facts.productId = "0753";
    facts.driver = StorageDriver::Uas;
    facts.interfaceProtocol = UasProtocol;
    facts.offersUas = true;
    facts.speedMbps = 5000;
    facts.superSpeedPeer = true;
    // Filled by position, so a change in the order of the type's members would silently change
    // this baseline. The cases set single members by name, and an empty value stands for a host
    // without the LPM files.
    facts.linkPower = {true, true, true, true, true, false};
    facts.runtimePower = {PowerControl::Auto, RuntimeStatus::Active, true};
    // False is a reading: the units were looked at and there is no CD-ROM. An empty optional means
    // they could not be read, and then the verdict is Unknown.
    facts.cdromUnit = false;
    facts.enclosureUnit = false;
    return facts;
}

// One row takes the baseline host, applies a change to it, judges it against a saved page and
// looks at a single feature's verdict.
struct VerdictCase {
    const char* name;
    // The bits switch features off, so 0x00 is a page that leaves them on.
    config::TFeatureFlags saved;
    std::function<void(HostFacts&)> change;
    // Exactly one flag, since the loop below finds the verdict by equality with it.
    config::TFeatureFlags feature;
    Verdict verdict;
    const char* why;  // a part of the reason
};

// Sets driver and protocol together, because they describe the same binding. It leaves offersUas
// true, so a case that needs a device without a UAS setting must clear it afterwards.
void MassStorage(HostFacts& facts) {
    facts.driver = StorageDriver::MassStorage;
    facts.interfaceProtocol = BulkOnlyProtocol;
}

TEST(HostVerdicts, EachFeatureIsJudgedFromTheSavedPageAndTheHostFacts) {
    // With UAS saved on but usb-storage bound, the reason decides the verdict. A u quirk, or a UAS
    // setting that is offered and still not used, gives WithoutEffect; no offered setting gives
    // WaitingForPlugIn; unreadable descriptors give Unknown. For U1/U2 a 480 Mbit/s link gives
    // WithoutEffect even when the page switches them off, and one unreadable LPM file gives
    // Unknown although U1 still reads as enabled. Auto-power is InEffect in both its rows, whether
    // or not the host suspends the device.
    const VerdictCase cases[] = {
        // uasp
        {"uas bound, UAS saved on", 0x00, [](HostFacts&) {}, FlagDisableUasp, Verdict::InEffect, "uas has the bridge"},
        {"uas bound, UAS saved off", FlagDisableUasp, [](HostFacts&) {}, FlagDisableUasp, Verdict::WaitingForPlugIn,
         "until it is next plugged in"},
        {"usb-storage bound, UAS saved off", FlagDisableUasp, MassStorage, FlagDisableUasp, Verdict::InEffect,
         "bulk-only"},
        {"usb-storage bound, no UAS setting offered, UAS saved on", 0x00,
         [](HostFacts& f) { MassStorage(f), f.offersUas = false; }, FlagDisableUasp, Verdict::WaitingForPlugIn,
         "offered no UAS setting"},
        {"u quirk in the module parameter", 0x00,
         [](HostFacts& f) { MassStorage(f), f.uasQuirk = UasQuirkPlace::ModuleParameter; }, FlagDisableUasp,
         Verdict::WithoutEffect, "u quirk for 2f1a:0753 in /sys/module/usb_storage/parameters/quirks"},
        {"u quirk on the command line", 0x00,
         [](HostFacts& f) { MassStorage(f), f.uasQuirk = UasQuirkPlace::KernelCommandLine; }, FlagDisableUasp,
         Verdict::WithoutEffect, "on the kernel command line"},
        {"UAS offered, no quirk, usb-storage all the same", 0x00, MassStorage, FlagDisableUasp, Verdict::WithoutEffect,
         "the kernel's own list or a host controller without streams"},
        {"descriptors unreadable", 0x00, [](HostFacts& f) { MassStorage(f), f.offersUas.reset(); }, FlagDisableUasp,
         Verdict::Unknown, "cannot be read"},
        {"interface unbound", 0x00, [](HostFacts& f) { f.driver = StorageDriver::None; }, FlagDisableUasp,
         Verdict::Unknown, "no driver is bound"},
        {"another driver", 0x00, [](HostFacts& f) { f.driver = StorageDriver::Other, f.otherDriver = "usbfs"; },
         FlagDisableUasp, Verdict::Unknown, "usbfs"},
        // cdrom and ses
        {"CD-ROM saved off and absent", FlagDisableCdrom, [](HostFacts&) {}, FlagDisableCdrom, Verdict::InEffect,
         "no CD-ROM unit"},
        {"CD-ROM saved off, unit present", FlagDisableCdrom, [](HostFacts& f) { f.cdromUnit = true; },
         FlagDisableCdrom, Verdict::WaitingForPlugIn, "still sees the CD-ROM unit"},
        {"CD-ROM saved on, no unit", 0x00, [](HostFacts&) {}, FlagDisableCdrom, Verdict::WaitingForPlugIn,
         "sees no CD-ROM unit until"},
        {"units unreadable", 0x00, [](HostFacts& f) { f.cdromUnit.reset(); }, FlagDisableCdrom, Verdict::Unknown,
         "cannot be read"},
        {"SES saved off, enclosure present", FlagDisableSes, [](HostFacts& f) { f.enclosureUnit = true; },
         FlagDisableSes, Verdict::WaitingForPlugIn, "enclosure unit"},
        {"SES saved on, enclosure present", 0x00, [](HostFacts& f) { f.enclosureUnit = true; }, FlagDisableSes,
         Verdict::InEffect, "sees the enclosure unit"},
        // u1u2
        {"LPM enabled", 0x00, [](HostFacts&) {}, FlagDisableU1U2, Verdict::InEffect, "enables U1 and U2"},
        {"U2 alone enabled", 0x00, [](HostFacts& f) { f.linkPower.u1Enabled = false; }, FlagDisableU1U2,
         Verdict::InEffect, "enables U2"},
        {"LPM files absent", 0x00, [](HostFacts& f) { f.linkPower = {}; }, FlagDisableU1U2, Verdict::WithoutEffect,
         "usb3_hardware_lpm_u1 and _u2 are absent"},
        {"USB 2 fallback", 0x00, [](HostFacts& f) { f.speedMbps = 480; }, FlagDisableU1U2, Verdict::WithoutEffect,
         "480 Mbit/s (USB 2 fallback)"},
        {"480 without a SuperSpeed peer", FlagDisableU1U2,
         [](HostFacts& f) { f.speedMbps = 480, f.superSpeedPeer = false; }, FlagDisableU1U2, Verdict::WithoutEffect,
         "480 Mbit/s; U1/U2"},
        {"the port vetoes both", 0x00, [](HostFacts& f) { f.linkPower.permitU1 = f.linkPower.permitU2 = false; },
         FlagDisableU1U2, Verdict::WithoutEffect, "usb3_lpm_permit"},
        {"usbcore NO_LPM quirk", 0x00, [](HostFacts& f) { f.linkPower.noLpmQuirk = true; }, FlagDisableU1U2,
         Verdict::WithoutEffect, "NO_LPM"},
        {"host keeps both disabled", 0x00,
         [](HostFacts& f) { f.linkPower.u1Enabled = f.linkPower.u2Enabled = false; }, FlagDisableU1U2,
         Verdict::WithoutEffect, "keeps U1 and U2 disabled"},
        {"LPM file present but unreadable", 0x00, [](HostFacts& f) { f.linkPower.u2Enabled.reset(); },
         FlagDisableU1U2, Verdict::Unknown, "cannot be read"},
        {"speed unreadable", 0x00, [](HostFacts& f) { f.speedMbps.reset(); }, FlagDisableU1U2, Verdict::Unknown,
         "speed cannot be read"},
        // auto-power
        {"host never suspends", 0x00, [](HostFacts& f) { f.runtimePower.control = PowerControl::On; },
         FlagDisableAutoPower, Verdict::InEffect, "never suspends it (power/control on)"},
        {"host suspends too", FlagDisableAutoPower, [](HostFacts&) {}, FlagDisableAutoPower, Verdict::InEffect,
         "keeps the drive powered; the host suspends it too"},
    };
    for (const VerdictCase& c : cases) {
        // Built anew for each row, so one row's change can't leak into the next.
        HostFacts facts = UasHost();
        c.change(facts);
        const std::array<FeatureVerdict, 5> verdicts = JudgeFeatures(c.saved, facts);
        const FeatureVerdict* found = nullptr;
        // Looks the feature up by its flag, so this test doesn't depend on the order of the array.
        // The tests further down do: they index auto-power as 0, U1/U2 as 1, UAS as 2, CD-ROM as 3
        // and SES as 4.
        for (const FeatureVerdict& v : verdicts) {
            if (v.flag == c.feature) found = &v;
        }
        // Must stop the test here, because the next checks dereference the pointer.
        ASSERT_NE(found, nullptr) << c.name;
        // Comparing the texts makes a failure print readable words. Making one side a std::string
        // ensures that characters are compared, not pointers.
        EXPECT_EQ(VerdictText(found->verdict), std::string(VerdictText(c.verdict))) << c.name << ": " << found->why;
        EXPECT_NE(found->why.find(c.why), std::string::npos) << c.name << ": " << found->why;
    }
}

TEST(HostVerdicts, TheHostSideAlternativeForUasIsGivenAsTextWhereUasHasTheBridge) {
    // UAS is saved off while uas still has the bridge, so the verdict waits for a plug-in and the
    // hint offers a way to do it from the host. The ids in the hint are those of the facts, 2f1a
    // and 0753.
    const std::array<FeatureVerdict, 5> waiting = JudgeFeatures(FlagDisableUasp, UasHost());
    EXPECT_NE(waiting[2].hint.find("usb-storage.quirks=2f1a:0753:u"), std::string::npos) << waiting[2].hint;
    HostFacts bulkOnly = UasHost();
    MassStorage(bulkOnly);
    // Once usb-storage has the bridge there is nothing left to switch, so the hint is empty.
    EXPECT_EQ(JudgeFeatures(FlagDisableUasp, bulkOnly)[2].hint, "");
}

TEST(HostVerdicts, WindowsJudgesByTheServiceAndSaysU1U2CannotBeRead) {
    HostFacts facts;
    facts.system = HostSystem::Windows;
    facts.service = "USBSTOR";
    facts.driver = StorageDriver::MassStorage;
    facts.cdromUnit = false;
    facts.enclosureUnit = false;
    const std::array<FeatureVerdict, 5> on = JudgeFeatures(0x00, facts);
    // The offered settings are left unset here, yet the verdict is not Unknown as it is for
    // unreadable descriptors on Linux: on Windows the service name is enough.
    EXPECT_EQ(on[2].verdict, Verdict::WaitingForPlugIn) << on[2].why;
    EXPECT_NE(on[2].why.find("USBSTOR"), std::string::npos) << on[2].why;
    EXPECT_EQ(on[1].verdict, Verdict::Unknown);
    EXPECT_NE(on[1].why.find("Windows"), std::string::npos);
    // Only the service and driver change, and the same two pages now give the opposite picture:
    // UAS left on is in effect, UAS switched off waits.
    facts.service = "UASPStor";
    facts.driver = StorageDriver::Uas;
    EXPECT_EQ(JudgeFeatures(0x00, facts)[2].verdict, Verdict::InEffect);
    EXPECT_EQ(JudgeFeatures(FlagDisableUasp, facts)[2].verdict, Verdict::WaitingForPlugIn);
}

// What Windows says of a bridge's USB device, as the host facts take it: the
// service, the hub's _EX speed code and its _V2 answer (none: not given).
struct WindowsCase {
    const char* name;
    const char* service;  // null: the node names none
    std::optional<std::uint8_t> speed;
    std::optional<platform::UsbConnectionV2> v2;
    // The expected facts start here. An empty driver means that nothing was said about it, which
    // differs from StorageDriver::None, an interface known to be unbound.
    std::optional<StorageDriver> driver;
    std::optional<double> mbps;
    // Whether IsUsb2Fallback should report a link that runs at 480 Mbit/s although the port or the
    // device could do better.
    bool fallback;
    Verdict uaspOn;   // UAS left on in the saved page
    Verdict uaspOff;  // UAS switched off
};

HostFacts WindowsFacts(const WindowsCase& c) {
    HostFacts facts;
    facts.system = HostSystem::Windows;
    // A null service must leave both members unset, since that is how a host that gives no answer
    // looks to the judging code.
    if (c.service != nullptr) {
        facts.service = c.service;
        facts.driver = DriverOfService(c.service);
    }
    // Called even when both readings are empty. It alone supplies the speed and what
    // IsUsb2Fallback needs, as nothing else is set here.
    TakeConnection(c.speed, c.v2, facts);
    return facts;
}

TEST(HostVerdicts, WindowsFactsFromTheServiceAndTheHubDecideWhatIsKnown) {
    using V2 = platform::UsbConnectionV2;
    // In each of these values the first part holds the protocols the port supports and the second
    // the flags for the link and the device.
    const V2 superSpeed{V2::Usb110 | V2::Usb200 | V2::Usb300, V2::OperatingAtSuperSpeedOrHigher | V2::SuperSpeedCapableOrHigher};
    const V2 highOnUsb3Port{V2::Usb110 | V2::Usb200 | V2::Usb300, 0};
    // The port lacks USB 3 but the device is capable of it, the reverse of the value above. Either
    // one alone makes 480 Mbit/s a fallback.
    const V2 highCapable{V2::Usb110 | V2::Usb200, V2::SuperSpeedCapableOrHigher};
    const V2 highOnUsb2Port{V2::Usb110 | V2::Usb200, 0};
    const V2 superSpeedPlus{V2::Usb300, V2::OperatingAtSuperSpeedOrHigher | V2::OperatingAtSuperSpeedPlusOrHigher};
    // No SuperSpeed flag is set, so together with an _EX code of SuperSpeed the two answers
    // contradict each other.
    const V2 notSuper{V2::Usb300, 0};
    const auto high = std::optional<std::uint8_t>(platform::UsbHighSpeed);
    const auto super = std::optional<std::uint8_t>(platform::UsbSuperSpeed);
    // The _V2 flags can raise the _EX speed: a high-speed code with the operating flag gives 5000,
    // and the SuperSpeedPlus flag gives 10000. If _EX claims SuperSpeed and _V2 denies it, no
    // speed is kept. Without _V2, 480 is taken but not called a fallback, because nothing is known
    // of the port. The UAS verdicts follow the driver alone, so they hold even in rows that have
    // no speed.
    const WindowsCase cases[] = {
        {"UAS at SuperSpeed", "UASPStor", super, superSpeed, StorageDriver::Uas, 5000, false, Verdict::InEffect,
         Verdict::WaitingForPlugIn},
        {"service names in any case", "uaspstor", super, superSpeed, StorageDriver::Uas, 5000, false,
         Verdict::InEffect, Verdict::WaitingForPlugIn},
        {"bulk-only; _EX says 480 of a SuperSpeed link, _V2 corrects it", "USBSTOR", high, superSpeed,
         StorageDriver::MassStorage, 5000, false, Verdict::WaitingForPlugIn, Verdict::InEffect},
        {"480 on a port that supports USB 3: fallback", "USBSTOR", high, highOnUsb3Port, StorageDriver::MassStorage,
         480, true, Verdict::WaitingForPlugIn, Verdict::InEffect},
        {"480 with a SuperSpeed-capable device: fallback", "USBSTOR", high, highCapable, StorageDriver::MassStorage,
         480, true, Verdict::WaitingForPlugIn, Verdict::InEffect},
        {"480 on a USB 2 port: no fallback", "USBSTOR", high, highOnUsb2Port, StorageDriver::MassStorage, 480, false,
         Verdict::WaitingForPlugIn, Verdict::InEffect},
        {"_EX alone (no _V2): its speed, no word on the port", "USBSTOR", high, std::nullopt,
         StorageDriver::MassStorage, 480, false, Verdict::WaitingForPlugIn, Verdict::InEffect},
        {"SuperSpeedPlus by the _V2 flags", "UASPStor", super, superSpeedPlus, StorageDriver::Uas, 10000, false,
         Verdict::InEffect, Verdict::WaitingForPlugIn},
        {"_EX says SuperSpeed, _V2 says not: neither believed", "UASPStor", super, notSuper, StorageDriver::Uas,
         std::nullopt, false, Verdict::InEffect, Verdict::WaitingForPlugIn},
        {"another driver", "WinUSB", super, superSpeed, StorageDriver::Other, 5000, false, Verdict::Unknown,
         Verdict::Unknown},
        {"nothing answers (Wine)", nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
         Verdict::Unknown, Verdict::Unknown},
        {"a speed code past SuperSpeed is not taken", "USBSTOR", std::optional<std::uint8_t>(7), std::nullopt,
         StorageDriver::MassStorage, std::nullopt, false, Verdict::WaitingForPlugIn, Verdict::InEffect},
    };
    for (const WindowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HostFacts facts = WindowsFacts(c);
        EXPECT_EQ(facts.driver, c.driver);
        EXPECT_EQ(facts.speedMbps, c.mbps);
        EXPECT_EQ(IsUsb2Fallback(facts), c.fallback);
        const std::array<FeatureVerdict, 5> on = JudgeFeatures(0x00, facts);
        EXPECT_EQ(on[2].verdict, c.uaspOn) << on[2].why;
        // Judges the same facts against the opposite page. A known UAS or bulk-only driver swaps
        // InEffect and WaitingForPlugIn, while another or an unnamed driver stays Unknown both
        // times.
        EXPECT_EQ(JudgeFeatures(FlagDisableUasp, facts)[2].verdict, c.uaspOff);
        // Windows gives no reading of link power or runtime power: never
        // guessed, whatever else it says; the units are not read here.
        EXPECT_EQ(on[0].verdict, Verdict::InEffect);  // the bridge's own power-down
        EXPECT_NE(on[0].why.find("not known"), std::string::npos) << on[0].why;
        // The link power facts are left at their defaults, which on a Linux host at 5000 Mbit/s
        // would read as absent LPM files and give WithoutEffect. The system therefore has to be
        // considered before those facts.
        EXPECT_EQ(on[1].verdict, Verdict::Unknown);
        EXPECT_NE(on[1].why.find("Windows"), std::string::npos) << on[1].why;
        for (int feature : {3, 4}) EXPECT_EQ(on[feature].verdict, Verdict::Unknown) << feature;
        EXPECT_EQ(on[2].hint, "");
    }
}

// The units behind a bridge on Windows are the children of its USB device
// node, each named by its type in its instance ID.
TEST(HostVerdicts, WindowsUnitsAreTheUsbNodesChildren) {
    struct Case {
        const char* name;
        std::vector<std::string> children;
        // Expected readings: false means the children rule the unit out, empty means they don't
        // settle it.
        std::optional<bool> cdrom;
        std::optional<bool> enclosure;
        Verdict cdromOn;  // CD-ROM and enclosure services left on in the saved page
        Verdict sesOn;
    };
    // The type is the part between the backslash and the first "&". "Other&Ven_QX&Prod_SES" is
    // therefore not taken for an enclosure by its product name, but it does leave the enclosure
    // reading empty, as does an ID without a type. An empty list is a full answer: neither unit is
    // there.
    const Case cases[] = {
        {"a bulk-only disk alone", {"USBSTOR\\Disk&Ven_QX&Prod_USB_BRIDGE&Rev_0120\\3C4D5E6F7A8B&0"}, false, false,
         Verdict::WaitingForPlugIn, Verdict::WaitingForPlugIn},
        {"a UAS disk and its enclosure",
         {"SCSI\\Disk&Ven_QX&Prod_USB_BRIDGE\\5&1F2E3D4C&0&000000", "SCSI\\Enclosure&Ven_QX&Prod_SES\\5&1F2E3D4C&0&000100"},
         false, true, Verdict::WaitingForPlugIn, Verdict::InEffect},
        {"a virtual CD-ROM, its type in any case", {"USBSTOR\\CDROM&VEN_QX&PROD_TWO_BAY&REV_0305\\00A1B2C3D4E5&0"}, true,
         false, Verdict::InEffect, Verdict::WaitingForPlugIn},
        {"a unit of another type: the enclosure not known",
         {"USBSTOR\\Disk&Ven_QX&Prod_X\\1&0", "USBSTOR\\Other&Ven_QX&Prod_SES\\1&1"}, false, std::nullopt,
         Verdict::WaitingForPlugIn, Verdict::Unknown},
        {"an ID without a type", {"USBSTOR"}, false, std::nullopt, Verdict::WaitingForPlugIn, Verdict::Unknown},
        {"no child", {}, false, false, Verdict::WaitingForPlugIn, Verdict::WaitingForPlugIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFacts facts;
        facts.system = HostSystem::Windows;
        TakeChildUnits(c.children, facts);
        EXPECT_EQ(facts.cdromUnit, c.cdrom);
        EXPECT_EQ(facts.enclosureUnit, c.enclosure);
        // With both services left on, a unit that is present is in effect, a missing one waits for
        // a plug-in and an empty reading is Unknown.
        const std::array<FeatureVerdict, 5> on = JudgeFeatures(0x00, facts);
        EXPECT_EQ(on[3].verdict, c.cdromOn) << on[3].why;
        EXPECT_EQ(on[4].verdict, c.sesOn) << on[4].why;
    }
}

TEST(UsbStorageQuirks, TheFirstEntryForTheIdsCountsWhateverTheCase) {
    struct Case {
        const char* parameter;
        std::optional<std::string> flags;
    };
    // Ids match in either case, but the flags come back as written: "2F1A:0753:U" gives "U". An
    // entry with an empty flags part gives an empty string, which is a match, while an entry
    // without that part gives no value.
    const Case cases[] = {
        {"", std::nullopt},
        {"2f1a:0753:u", "u"},
        {"2F1A:0753:U", "U"},
        {"0bda:9210:u,2f1a:0753:fu", "fu"},
        {"2f1a:0753:f,2f1a:0753:u", "f"},  // the driver stops at the first match
        {"2f1a:0754:u", std::nullopt},     // another bridge's product
        {"12f1a:0753:u,2f1a:753:u", std::nullopt},  // not four digits
        {"garbage,,2f1a:0753", std::nullopt},       // no flags part: no entry
        {"garbage,,2f1a:0753:", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuirkFlagsFor(c.parameter, "2f1a", "0753"), c.flags) << c.parameter;
    // The letter counts in either case and at any position. The string in the next check has many
    // flag letters but no u, so other flags alone must not be taken for it.
    EXPECT_TRUE(HasIgnoreUasFlag("fU"));
    EXPECT_FALSE(HasIgnoreUasFlag("abcfgijklmnoprstw"));
}

TEST(UsbStorageQuirks, TheCommandLineGivesItsLastQuirksWordUnderEitherName) {
    EXPECT_EQ(CommandLineQuirks("root=/dev/sda1 quiet"), std::nullopt);
    // The value ends at the next space, so "quiet" and the closing newline are not part of it.
    EXPECT_EQ(CommandLineQuirks("root=/dev/sda1 usb-storage.quirks=2f1a:0753:u quiet\n"), "2f1a:0753:u");
    // Both spellings count as one parameter, so the later word replaces the earlier one although
    // the names differ.
    EXPECT_EQ(CommandLineQuirks("usb_storage.quirks=1:2:u usb-storage.quirks=2f1a:0753:u"), "2f1a:0753:u");
    // The name has to start its word; a longer name that merely ends in it is no match.
    EXPECT_EQ(CommandLineQuirks("xusb-storage.quirks=2f1a:0753:u"), std::nullopt);
}

// Builds raw USB descriptors, each beginning with its own length and type: 18 bytes for the
// device, 9 for the configuration, 9 + 7 for the bulk-only setting and its endpoint, and 9 + 4
// more if UAS is offered. That makes 43 or 56 bytes.
std::vector<std::uint8_t> Descriptors(bool uasSetting) {
    // Two-byte numbers are stored low byte first, so 0x1a, 0x2f is vendor 2f1a and 0x53, 0x07 is
    // product 0753.
    std::vector<std::uint8_t> bytes = {18, 1, 0x20, 0x03, 0, 0, 0, 9, 0x1a, 0x2f, 0x53, 0x07, 0, 1, 1, 2, 3, 1};
    // The total length, bytes 2 and 3, is left at 0, so the results expected below must come from
    // walking the descriptors and not from this field.
    const std::vector<std::uint8_t> configuration = {9, 2, 0, 0, 1, 1, 0, 0x80, 0x32};
    bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    // Interface 0, alternate setting 0, with protocol 0x50 for bulk-only. It announces two
    // endpoints and only one follows, so a reader that insists on the announced number would fail
    // these tests.
    const std::vector<std::uint8_t> bulkOnly = {9, 4, 0, 0, 2, 8, 6, 0x50, 0, 7, 5, 0x81, 2, 0, 4, 0};
    bytes.insert(bytes.end(), bulkOnly.begin(), bulkOnly.end());
    if (uasSetting) {
        // The same interface 0 as alternate setting 1, with protocol 0x62 for UAS. The four bytes
        // after it are a class-specific descriptor, which the reader has to step over by its
        // length.
        const std::vector<std::uint8_t> uas = {9, 4, 0, 1, 4, 8, 6, 0x62, 0, 4, 0x24, 1, 0};
        bytes.insert(bytes.end(), uas.begin(), uas.end());
    }
    return bytes;
}

TEST(UsbDescriptors, TheUasSettingIsFoundOnlyInWholeDescriptors) {
    EXPECT_EQ(OffersUasSetting(Descriptors(true), 0), true);
    // False needs the interface to be found and the bytes to end cleanly; otherwise the answer is
    // empty, as in the checks that follow.
    EXPECT_EQ(OffersUasSetting(Descriptors(false), 0), false);
    EXPECT_EQ(OffersUasSetting(Descriptors(true), 1), std::nullopt) << "an interface the bytes never name";
    std::vector<std::uint8_t> cut = Descriptors(true);
    // Of the last 13 bytes 7 remain, while the interface descriptor there states a length of 9.
    // The bulk-only setting before it is whole, but the answer must still be empty and not false.
    cut.resize(cut.size() - 6);  // the UAS setting broken off
    EXPECT_EQ(OffersUasSetting(cut, 0), std::nullopt);
    std::vector<std::uint8_t> zeroLength = Descriptors(false);
    zeroLength.push_back(0);
    zeroLength.push_back(4);
    EXPECT_EQ(OffersUasSetting(zeroLength, 0), std::nullopt) << "a descriptor of length 0 would never end";
    // The first byte claims 255 bytes where 100 exist, so the very first descriptor already runs
    // past the end.
    EXPECT_EQ(OffersUasSetting(std::vector<std::uint8_t>(100, 0xFF), 0), std::nullopt);
    EXPECT_EQ(OffersUasSetting({}, 0), std::nullopt);
}

}  // namespace
}  // namespace qx::discovery::host
