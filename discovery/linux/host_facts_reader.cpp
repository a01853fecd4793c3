/*
 * Gathers from sysfs what the host does with one USB storage interface: its driver, the UAS offer,
 * speed, link and runtime power, and the SCSI units behind it. ReadHostFacts runs one reader after
 * another over a shared HostFacts, each filling its own fields from the interface's directory or
 * from the device's above it. An attribute that is missing or holds unexpected text leaves its
 * fact unset, which is kept apart from a definite no. The order matters, since the quirk lookup
 * needs the IDs, the driver and the UAS offer, and the unit scan needs the driver.
 */
#include "discovery/linux/host_facts_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "discovery/usb_descriptors.h"
#include "discovery/usb_storage_quirks.h"
#include "platform/linux/sysfs_attributes.h"

namespace qx::discovery::sysfs {
namespace {

namespace fs = std::filesystem;
using platform::linux_sg::ReadSysfsAttribute;
using namespace host;

// Descriptors of a device with a few configurations fit many times over;
// a file longer than this is cut and parsed as far as it goes.
constexpr std::size_t MaxDescriptorBytes = 16384;
// The module parameter holds at most 128 characters; a command line 4096.
constexpr std::size_t MaxQuirksBytes = 4096;
constexpr std::size_t MaxDriverNameShown = 32;
constexpr unsigned NoLpmQuirkBit = 1u << 10;
// SCSI peripheral device types; sysfs prints them in decimal, so the enclosure's 0x0D is read as
// "13".
constexpr int PeripheralDiskType = 0x00;
constexpr int PeripheralCdromType = 0x05;
constexpr int PeripheralEnclosureType = 0x0D;

// An attribute's text that must be one of the words of `words`.
template <typename T>
std::optional<T> WordOf(const std::optional<std::string>& text, const std::map<std::string, T>& words) {
    if (!text) return std::nullopt;
    const auto it = words.find(*text);
    // A word outside the table gives the same empty result as a missing file, so a value this code
    // doesn't know counts as unknown and is not taken for a near match.
    if (it == words.end()) return std::nullopt;
    return it->second;
}

template <typename T>
std::optional<T> ReadWord(const fs::path& file, const std::map<std::string, T>& words) {
    return WordOf(ReadSysfsAttribute(file), words);
}

// Only the exact texts "0" and "1" count; "Y" or "2" gives no value.
std::optional<bool> ReadFlag(const fs::path& file) {
    return ReadWord<bool>(file, {{"0", false}, {"1", true}});
}

// "62" (bInterfaceProtocol, bInterfaceNumber) or "0x400" (quirks): hex digits alone.
std::optional<unsigned> ReadHex(const fs::path& file, std::size_t maxDigits) {
    std::optional<std::string> text = ReadSysfsAttribute(file);
    if (!text) return std::nullopt;
    // A view into `text`, which therefore has to stay alive until the parse is done.
    std::string_view digits = *text;
    // from_chars takes no "0x" itself: it would read "0x400" as 0 and stop at the x, which the end
    // check below refuses.
    if (digits.substr(0, 2) == "0x") digits.remove_prefix(2);
    // The limit counts digits after the prefix. Callers pass at most 8, which fits a 32-bit value;
    // the IDs pass 4, which the formatting in ReadHostFacts relies on.
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // from_chars succeeds on a valid start alone, so the end is compared too: "6g" would otherwise
    // pass as 6.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// "13" (a SCSI device's type): decimal digits alone.
std::optional<int> ReadDecimal(const fs::path& file) {
    const std::optional<std::string> text = ReadSysfsAttribute(file);
    // Three characters at most, so the value cannot overflow an int.
    if (!text || text->empty() || text->size() > 3) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// Keeps a driver name to one short word of visible ASCII: the first 32 bytes, with a space,
// control character or byte above 0x7E shown as '?'. "my drv" becomes "my?drv", and a multi-byte
// character gives one '?' per byte.
std::string PrintableCut(const std::string& text) {
    std::string shown;
    for (char c : text.substr(0, MaxDriverNameShown)) {
        shown += c >= 0x21 && c <= 0x7E ? c : '?';
    }
    return shown;
}

// The driver's name is the last component of the "driver" link's target; the link is read, not
// followed.
void ReadDriver(const fs::path& interface, HostFacts& facts) {
    std::error_code error;
    const std::string name = fs::read_symlink(interface / "driver", error).filename().string();
    if (error) {
        // No link: no driver bound, while the interface itself is there.
        if (error == std::errc::no_such_file_or_directory && fs::is_directory(interface, error)) {
            facts.driver = StorageDriver::None;
        }
        // Any other failure, such as a denied read, says nothing about the driver, so the field
        // keeps its initial value instead of None.
        return;
    }
    if (name == "uas") {
        facts.driver = StorageDriver::Uas;
    } else if (name == "usb-storage") {
        facts.driver = StorageDriver::MassStorage;
    } else {
        facts.driver = StorageDriver::Other;
        facts.otherDriver = PrintableCut(name);
    }
}

// Two separate facts: the protocol of the setting now in use (text "62" is 0x62, UAS; "50" is
// 0x50, bulk-only), and whether the descriptors offer a UAS setting at all. A bridge run by
// usb-storage can show 0x50 and still offer UAS.
void ReadUasOffer(const fs::path& interface, const fs::path& device, HostFacts& facts) {
    if (const std::optional<unsigned> protocol = ReadHex(interface / "bInterfaceProtocol", 2)) {
        facts.interfaceProtocol = static_cast<int>(*protocol);
    }
    const std::optional<unsigned> number = ReadHex(interface / "bInterfaceNumber", 2);
    const std::optional<std::string> bytes = platform::linux_sg::ReadSysfsBytes(device / "descriptors", MaxDescriptorBytes);
    // Without the interface number or the descriptors, `offersUas` stays unset, not false.
    if (!number || !bytes) return;
    facts.offersUas = OffersUasSetting(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), static_cast<int>(*number));
}

// Only asked when usb-storage has a bridge that offers UAS: the files are
// the machine's, not the bridge's, and of a fixed size.
void ReadUasQuirk(const LinuxRoots& roots, HostFacts& facts) {
    // Looks up this bridge by the vendor and product IDs, so both must already be in `facts`. A
    // list that could not be read counts as having no quirk.
    auto quirkIn = [&](const std::optional<std::string>& list) {
        if (!list) return false;
        const std::optional<std::string> flags = QuirkFlagsFor(*list, facts.vendorId, facts.productId);
        return flags && HasIgnoreUasFlag(*flags);
    };
    const std::optional<std::string> commandLine =
        platform::linux_sg::ReadSysfsBytes(roots.commandLine, MaxQuirksBytes);
    // The command line is asked first and wins when both places carry the flag; the module
    // parameter is read only if it has no match. With no match in either, `uasQuirk` is left as it
    // was.
    if (commandLine && quirkIn(CommandLineQuirks(*commandLine))) {
        facts.uasQuirk = UasQuirkPlace::KernelCommandLine;
    } else if (quirkIn(platform::linux_sg::ReadSysfsBytes(
                   fs::path(roots.sys) / "module/usb_storage/parameters/quirks", MaxQuirksBytes))) {
        facts.uasQuirk = UasQuirkPlace::ModuleParameter;
    }
}

// The speed must match one of these texts exactly; another rate leaves it unset.
void ReadSpeed(const fs::path& device, HostFacts& facts) {
    facts.speedMbps = ReadWord<double>(device / "speed", {{"1.5", 1.5},
                                                          {"12", 12},
                                                          {"480", 480},
                                                          {"5000", 5000},
                                                          {"10000", 10000},
                                                          {"20000", 20000}});
    std::error_code error;
    // The peer is judged only when the port itself is there, so false means a port without a peer,
    // and unset means no port to look at.
    if (fs::exists(device / "port", error)) facts.superSpeedPeer = fs::exists(device / "port" / "peer", error);
}

void ReadLinkPower(const fs::path& device, HostFacts& facts) {
    LinkPowerFacts& lpm = facts.linkPower;
    const std::map<std::string, bool> states{{"enabled", true}, {"disabled", false}};
    const std::optional<std::string> u1 = ReadSysfsAttribute(device / "power/usb3_hardware_lpm_u1");
    const std::optional<std::string> u2 = ReadSysfsAttribute(device / "power/usb3_hardware_lpm_u2");
    // Presence is taken from the files and not from the parsed words: one file is enough, and a
    // file with an unfamiliar word still counts as present while its state stays unset.
    lpm.filesPresent = u1 || u2;
    lpm.u1Enabled = WordOf(u1, states);
    lpm.u2Enabled = WordOf(u2, states);
    using Permit = std::pair<bool, bool>;
    // One word carries both permits: "u1" sets permitU1 true and permitU2 false. A missing file
    // leaves both unset, which differs from "0", where both are refused.
    if (const std::optional<Permit> permit = ReadWord<Permit>(
            device / "port/usb3_lpm_permit",
            {{"0", {false, false}}, {"u1", {true, false}}, {"u2", {false, true}}, {"u1_u2", {true, true}}})) {
        lpm.permitU1 = permit->first;
        lpm.permitU2 = permit->second;
    }
    if (const std::optional<unsigned> quirks = ReadHex(device / "quirks", 8)) {
        // The file is a hex mask, so other bits may be set beside this one: 0x400 and 0x402 give
        // true, 0x2 gives false.
        lpm.noLpmQuirk = (*quirks & NoLpmQuirkBit) != 0;
    }
}

// Control and status belong to the whole USB device, autosuspend support to the driver bound to
// this interface, hence the two directories.
void ReadRuntimePower(const fs::path& interface, const fs::path& device, HostFacts& facts) {
    RuntimePowerFacts& runtime = facts.runtimePower;
    runtime.control = ReadWord<PowerControl>(device / "power/control", {{"auto", PowerControl::Auto},
                                                                         {"on", PowerControl::On}});
    runtime.status = ReadWord<RuntimeStatus>(device / "power/runtime_status",
                                             {{"active", RuntimeStatus::Active},
                                              {"suspended", RuntimeStatus::Suspended},
                                              {"suspending", RuntimeStatus::Suspending},
                                              {"resuming", RuntimeStatus::Resuming},
                                              {"error", RuntimeStatus::Error},
                                              {"unsupported", RuntimeStatus::Unsupported}});
    runtime.driverAutosuspend = ReadFlag(interface / "supports_autosuspend");
}

// The names in a directory that start with `prefix`, sorted; a directory
// that cannot be read has none.
std::vector<fs::path> Children(const fs::path& directory, std::string_view prefix) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes "the first disk unit" the same on each run.
    // The order is that of text, so host10 comes before host2.
    std::sort(found.begin(), found.end());
    return found;
}

// The SCSI units behind the interface: host*/target*/H:C:T:L. The disk's
// start/stop management is read from the first disk unit.
void ReadUnits(const fs::path& interface, HostFacts& facts) {
    // Under another driver, or none, the unit facts stay unset.
    if (facts.driver != StorageDriver::MassStorage && facts.driver != StorageDriver::Uas) return;
    bool cdrom = false;
    bool enclosure = false;
    bool anyUnit = false;
    bool diskRead = false;
    for (const fs::path& host : Children(interface, "host")) {
        for (const fs::path& target : Children(host, "target")) {
            for (const fs::path& unit : Children(target, "")) {
                const std::optional<int> type = ReadDecimal(unit / "type");
                // The empty prefix lists everything in the target's directory, so entries that are
                // no SCSI unit come by as well; having no readable type drops them.
                if (!type) continue;
                anyUnit = true;
                cdrom = cdrom || *type == PeripheralCdromType;
                enclosure = enclosure || *type == PeripheralEnclosureType;
                if (*type != PeripheralDiskType || diskRead) continue;
                // Set before the switches are read: if the first disk's files are missing, a
                // second disk does not stand in for it.
                diskRead = true;
                // The unit's name repeats below scsi_disk: 6:0:0:0/scsi_disk/6:0:0:0.
                const fs::path disk = unit / "scsi_disk" / unit.filename();
                // Older kernels have one switch for both.
                if (const std::optional<bool> both = ReadFlag(disk / "manage_start_stop")) {
                    facts.startStop = {both, both};
                } else {
                    // Each switch is read on its own, so one can be known while the other is
                    // unset.
                    facts.startStop = {ReadFlag(disk / "manage_system_start_stop"),
                                       ReadFlag(disk / "manage_runtime_start_stop")};
                }
            }
        }
    }
    // With no unit seen, as before the SCSI scan has run, the absence of a CD-ROM or enclosure
    // proves nothing, so both stay unset. One typed unit is enough to give both a definite yes or
    // no.
    if (!anyUnit) return;
    facts.cdromUnit = cdrom;
    facts.enclosureUnit = enclosure;
}

}  // namespace

HostFacts ReadHostFacts(const LinuxRoots& roots, const std::string& interfacePath) {
    const fs::path interface = interfacePath;
    // The device's directory holds the interface's: ".../2-1/2-1:1.0" gives ".../2-1".
    // `interfacePath` must not end in a slash, or parent_path would return the interface itself.
    const fs::path device = interface.parent_path();
    HostFacts facts;
    facts.system = HostSystem::Linux;
    auto id = [](const std::optional<unsigned>& value) {
        if (!value) return std::string();
        // Room for four digits and the terminator; ReadHex's limit of 4 keeps the value within
        // that. The result is lower case and zero-padded, as in "0bda", or empty when the ID could
        // not be read.
        char text[5];
        std::snprintf(text, sizeof text, "%04x", *value);
        return std::string(text);
    };
    facts.vendorId = id(ReadHex(device / "idVendor", 4));
    facts.productId = id(ReadHex(device / "idProduct", 4));
    ReadDriver(interface, facts);
    ReadUasOffer(interface, device, facts);
    // Needs the results of both calls above. The comparison with true also excludes an unset
    // offer, so an unknown one starts no quirk lookup.
    if (facts.driver == StorageDriver::MassStorage && facts.offersUas == true) ReadUasQuirk(roots, facts);
    ReadSpeed(device, facts);
    ReadLinkPower(device, facts);
    ReadRuntimePower(interface, device, facts);
    ReadUnits(interface, facts);
    return facts;
}

}  // namespace qx::discovery::sysfs
