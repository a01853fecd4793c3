/*
 * Walks the SCSI bus directory of a sysfs tree and turns each device entry into a record of plain
 * facts. ScanScsiDevices keeps the names that parse as addresses, resolves each to its real
 * directory, and has BlockOf and UsbAbove read the block and USB sides from there. Attributes that
 * cannot be read become an empty string, -1 or no value, so one bad file does not drop a device.
 */
#include "discovery/linux/sysfs_devices.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/linux/sysfs_attributes.h"

namespace qx::discovery::sysfs {
namespace {

namespace fs = std::filesystem;
using platform::linux_sg::ReadSysfsAttribute;

// The whole text must be one decimal number that fits an int: "5" gives 5, while "5x", an empty
// text or an overflowing value gives none.
std::optional<int> ReadNumber(const fs::path& file) {
    const std::optional<std::string> text = ReadSysfsAttribute(file);
    if (!text) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// "6:0:0:1" as four numbers; none for any other name (hosts and targets are
// listed beside the devices).
std::optional<std::array<unsigned, 4>> ParseAddress(const std::string& name) {
    std::array<unsigned, 4> address{};
    const char* at = name.data();
    const char* end = name.data() + name.size();
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto [next, error] = std::from_chars(at, end, address[i]);
        if (error != std::errc() || next == at) return std::nullopt;
        at = next;
        if (i + 1 < address.size()) {
            if (at == end || *at != ':') return std::nullopt;
            ++at;
        }
    }
    // Text after the fourth number rules the name out, so "6:0:0:1:2" is no address.
    if (at != end) return std::nullopt;
    return address;
}

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> ChildNames(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    // A directory that cannot be opened gives an end iterator, and a failed step ends the loop, so
    // names read before the failure are kept.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> FirstChild(const fs::path& directory) {
    const std::vector<std::string> names = ChildNames(directory);
    if (names.empty()) return std::nullopt;
    return names.front();
}

UsbDriver DriverOf(const fs::path& interface) {
    std::error_code error;
    // The link's target is a path whose last part is the driver's name. The link is read, not
    // followed.
    const std::string driver = fs::read_symlink(interface / "driver", error).filename().string();
    if (error) return UsbDriver::Other;
    if (driver == "usb-storage") return UsbDriver::MassStorage;
    if (driver == "uas") return UsbDriver::Uas;
    return UsbDriver::Other;
}

// What discovery needs of the USB interface and device above the SCSI
// device; none when it does not sit behind USB.
std::optional<UsbFacts> UsbAbove(const fs::path& device, const fs::path& devicesRoot) {
    const std::optional<platform::linux_sg::UsbAncestor> above = platform::linux_sg::UsbAncestorOf(device, devicesRoot);
    if (!above) return std::nullopt;
    UsbFacts usb;
    usb.driver = DriverOf(above->interface);
    usb.interfacePath = above->interface.string();
    usb.deviceName = above->device.filename().string();
    // A missing ID becomes an empty string, which HasWellFormedIds later rejects; the serial stays
    // optional, so a device without one can still be told apart.
    usb.idVendor = ReadSysfsAttribute(above->device / "idVendor").value_or("");
    usb.idProduct = ReadSysfsAttribute(above->device / "idProduct").value_or("");
    usb.serial = ReadSysfsAttribute(above->device / "serial");
    return usb;
}

std::optional<BlockFacts> BlockOf(const fs::path& device) {
    const std::optional<std::string> name = FirstChild(device / "block");
    if (!name) return std::nullopt;
    const fs::path blockDir = device / "block" / *name;
    BlockFacts block{*name, ReadSysfsAttribute(blockDir / "dev").value_or(""), {}, ChildNames(blockDir / "holders")};
    std::vector<std::pair<int, PartitionFacts>> numbered;
    // Partitions are the children that have a numeric "partition" attribute; other entries, such
    // as "holders", give no number and are passed over.
    for (const std::string& child : ChildNames(blockDir)) {
        if (const std::optional<int> number = ReadNumber(blockDir / child / "partition")) {
            numbered.push_back({*number,
                                {child, ReadSysfsAttribute(blockDir / child / "dev").value_or(""),
                                 ChildNames(blockDir / child / "holders")}});
        }
    }
    // Ordered by partition number, because the names sort as text: "sdb10" comes before "sdb2"
    // there, but 2 goes before 10 here.
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [number, partition] : numbered) block.partitions.push_back(std::move(partition));
    return block;
}

}  // namespace

SysfsScan ScanScsiDevices(const std::string& sysRoot) {
    SysfsScan scan;
    std::error_code error;
    // Resolved once, so that the device paths made canonical below and the "devices" root given to
    // UsbAbove share the same prefix even when sysRoot holds a symlink.
    const fs::path root = fs::weakly_canonical(sysRoot, error);
    if (error || !fs::is_directory(root / "bus", error)) return scan;
    scan.sysfsPresent = true;

    for (const std::string& name : ChildNames(root / "bus" / "scsi" / "devices")) {
        const std::optional<std::array<unsigned, 4>> address = ParseAddress(name);
        if (!address) continue;
        // The bus entries are links into the device tree; the USB parents can only be found by
        // going up from the real directory.
        const fs::path device = fs::canonical(root / "bus" / "scsi" / "devices" / name, error);
        if (error) continue;  // gone since the directory was read
        ScsiDeviceFacts facts;
        facts.name = name;
        facts.address = *address;
        facts.type = ReadNumber(device / "type").value_or(-1);
        facts.vendor = TrimTrailingBlanks(ReadSysfsAttribute(device / "vendor").value_or(""));
        facts.sgName = FirstChild(device / "scsi_generic");
        facts.block = BlockOf(device);
        facts.usb = UsbAbove(device, root / "devices");
        scan.devices.push_back(std::move(facts));
    }
    // Compares the four numbers, not the names: as text "10:0:0:0" would come before "2:0:0:0".
    std::sort(scan.devices.begin(), scan.devices.end(),
              [](const ScsiDeviceFacts& a, const ScsiDeviceFacts& b) { return a.address < b.address; });
    return scan;
}

}  // namespace qx::discovery::sysfs
