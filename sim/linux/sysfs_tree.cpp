/*
 * Lays out a pretend Linux machine's sys, proc, dev and run directories in a scratch directory and
 * edits them as devices come, go, are mounted or stacked. Paths built from root_ are the names
 * handed out; Write, WriteBytes and Link turn them into work_ paths, which reach the same files
 * through the open descriptor. ScsiDevice and AddNvme record a block device's number and directory
 * in devNumbers_ and blockDirs_, and Mount and Hold look them up there, so a device has to be
 * added first. Remove takes the same description that Add was given and undoes it from that.
 */
#include "sim/linux/sysfs_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace qx::sim {
namespace {

namespace fs = std::filesystem;

// Fields of a mountinfo line are separated by spaces, so a space inside a mount point is written
// in octal: "/mnt/my disk" becomes "/mnt/my\040disk".
std::string Escape(const std::string& mountPoint) {
    std::string text;
    for (char c : mountPoint) text += c == ' ' ? std::string("\\040") : std::string(1, c);
    return text;
}

// Drops the two letters "sg" and keeps the number: "sg2" gives "21:2". Callers test for an empty
// name first, since substr(2) throws on a name shorter than two characters.
std::string SgNumber(const std::string& sg) { return "21:" + sg.substr(2); }

constexpr const char* UsbController = "devices/pci0000:00/0000:00:14.0";

// stoul stops at the first character that is no digit, so "2-1.4" gives bus 2. It throws when the
// port does not start with a number.
unsigned BusOf(const UsbStorage& device) { return static_cast<unsigned>(std::stoul(device.port)); }

// "002/003": the node's place under /dev/bus/usb.
std::string UsbNodeName(const UsbStorage& device) {
    char name[16];
    // The remainders hold both numbers to three digits, so the text is seven characters and fits
    // the buffer.
    std::snprintf(name, sizeof name, "%03u/%03u", BusOf(device) % 1000, device.devnum % 1000);
    return name;
}

// usbfs numbers a device's node 189:((bus - 1) * 128 + address - 1).
std::string UsbDeviceNumber(const UsbStorage& device) {
    // Bus 2, address 3 gives (2 - 1) * 128 + 3 - 1 = 130, so "189:130". Both count from 1, and the
    // arithmetic is unsigned: bus 1 with address 0 would wrap around.
    return "189:" + std::to_string((BusOf(device) - 1) * 128 + device.devnum - 1);
}

}  // namespace

SysfsTree::SysfsTree(std::optional<std::string> shownDev) : shownDev_(std::move(shownDev)) {
    // The folder that holds the temporary files may be anyone's; the scratch
    // directory is opened once, right after it is made, and checked to be
    // the one made (this user's, for this user alone), and every file of the
    // tree is made through that descriptor, never by its name again.
    const fs::path folder = fs::canonical(fs::temp_directory_path());
    // mkdtemp replaces the six X's in place, so from the next line on the pattern holds the real
    // name.
    std::string pattern = (folder / "qx-sysfs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
    rootFd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat found {};
    if (rootFd_ < 0 || ::fstat(rootFd_, &found) != 0 || found.st_uid != ::geteuid() || (found.st_mode & 077) != 0) {
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // has to be closed here.
        if (rootFd_ >= 0) ::close(rootFd_);
        throw std::runtime_error("the scratch directory " + pattern + " is not the one made");
    }
    // The paths handed out: the folder's own name, links resolved, so they
    // are the ones the file system gives back.
    root_ = pattern;
    // This path works only while rootFd_ is open, and only inside this process, because "self" is
    // whoever looks it up.
    work_ = "/proc/self/fd/" + std::to_string(rootFd_);
    // These exist before any device is added, so a machine without devices still has directories
    // to list. WriteMountInfo and WriteSwaps below create no directories and count on proc and
    // proc/self being here.
    for (const char* dir : {"sys/bus/scsi/devices", "sys/bus/usb/drivers/usb-storage", "sys/bus/usb/drivers/uas",
                            "sys/bus/usb/drivers/hub", "sys/block", "dev", "proc/self", "run"}) {
        fs::create_directories(work_ / dir);
    }
    WriteMountInfo();
    WriteSwaps();
    SetUsbStorageQuirks("");
    SetKernelCommandLine(LinuxMachineSpec{}.kernelCommandLine);
}

std::string SysfsTree::ShownDev() const { return shownDev_.value_or((root_ / "dev").string()); }

SysfsTree::~SysfsTree() {
    // Runs before the close, since work_ leads nowhere afterwards. The entries are removed one by
    // one because work_ itself is a link in /proc, and errors are dropped because a destructor
    // must not throw.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(work_, ignored)) fs::remove_all(entry.path(), ignored);
    ::close(rootFd_);
    // Only an empty directory goes by this name, whatever it names by now.
    ::rmdir(root_.c_str());
}

// Unlike Write, adds no newline: a reader of binary data would take it for one more byte.
void SysfsTree::WriteBytes(const fs::path& file, const std::string& bytes) const {
    fs::create_directories(Work(file.parent_path()));
    std::ofstream(Work(file), std::ios::binary) << bytes;
}

void SysfsTree::SetUsbStorageQuirks(const std::string& text) const {
    Write(root_ / "sys/module/usb_storage/parameters/quirks", text);
}

void SysfsTree::SetKernelCommandLine(const std::string& text) const { Write(root_ / "proc/cmdline", text); }

// Works on the text of the path alone: root_/dev/sg2 becomes work_/dev/sg2. The argument must lie
// under root_; a path already built from work_ would come out wrong.
fs::path SysfsTree::Work(const fs::path& path) const { return work_ / path.lexically_relative(root_); }

// Replaces what the file held and ends it with a newline, as sysfs attributes end. An empty text
// therefore leaves a file of one newline.
void SysfsTree::Write(const fs::path& file, const std::string& text) const {
    fs::create_directories(Work(file.parent_path()));
    std::ofstream(Work(file)) << text << '\n';
}

// A relative link, as sysfs has them, so the tree can live anywhere.
void SysfsTree::Link(const fs::path& link, const fs::path& target) const {
    fs::create_directories(Work(link.parent_path()));
    // Both arguments are root_ paths, and the difference between them becomes the link's text:
    // sys/block/sdb to sys/devices/x is stored as "../devices/x". Throws when the link already
    // exists.
    fs::create_directory_symlink(target.lexically_relative(link.parent_path()), Work(link));
}

discovery::sysfs::LinuxRoots SysfsTree::Roots() const {
    // The values are matched by position. The second is the directory nodes are shown under, the
    // seventh the one their files lie in; they differ when shownDev_ is set.
    return {(root_ / "sys").string(),      ShownDev(),
            (root_ / "proc/self/mountinfo").string(), (root_ / "run/qxbridge").string(),
            std::chrono::seconds(30),      (root_ / "proc/swaps").string(),
            (root_ / "dev").string(),      (root_ / "proc/cmdline").string()};
}

// Builds one logical unit under its host and returns its directory; Add and AddControllerDisk both
// use it. Host 6 with lun 1 becomes target6:0:0/6:0:0:1, channel and target being 0 throughout.
fs::path SysfsTree::ScsiDevice(const fs::path& hostDir, unsigned host, const Unit& unit) {
    const std::string name = std::to_string(host) + ":0:0:" + std::to_string(unit.lun);
    const fs::path device = hostDir / ("target" + std::to_string(host) + ":0:0") / name;
    Write(device / "type", std::to_string(unit.type));
    // SCSI vendor names fill eight characters, so "QX" gets six spaces. The min keeps the unsigned
    // subtraction from wrapping when a name is longer; such a name is written whole.
    Write(device / "vendor", unit.vendor + std::string(8 - std::min<std::size_t>(8, unit.vendor.size()), ' '));
    if (!unit.sg.empty()) {
        // As the kernel numbers them: sgN is the character device 21:N.
        const std::string number = SgNumber(unit.sg);
        const fs::path generic = device / "scsi_generic" / unit.sg;
        Write(generic / "dev", number);
        Link(generic / "device", device);
        Link(root_ / "sys/class/scsi_generic" / unit.sg, generic);
        Link(root_ / "sys/dev/char" / number, generic);
        // Without the node the sysfs entries above remain, which models an sg device that has no
        // file under /dev.
        if (unit.node) Write(root_ / "dev" / unit.sg, "c " + number);
    }
    if (unit.type == discovery::sysfs::PeripheralDisk) {
        const fs::path disk = device / "scsi_disk" / name;
        Write(disk / "manage_system_start_stop", "0");
        Write(disk / "manage_runtime_start_stop", "0");
    }
    if (!unit.block.empty()) {
        const fs::path block = device / "block" / unit.block;
        // Minors come from one counter shared with NVMe disks and holders, in order of adding and
        // not sixteen to a disk. A first disk with one partition gets 8:0 and 8:1; Remove gives no
        // number back.
        devNumbers_[unit.block] = "8:" + std::to_string(nextMinor_++);
        Write(block / "dev", devNumbers_[unit.block]);
        Write(root_ / "dev" / unit.block, "b " + devNumbers_[unit.block]);
        blockDirs_[unit.block] = block;
        int number = 1;
        for (const std::string& partition : unit.partitions) {
            devNumbers_[partition] = "8:" + std::to_string(nextMinor_++);
            Write(block / partition / "dev", devNumbers_[partition]);
            // The partition number is the place in the list, counted from 1, and is not read from
            // the name. Add numbers its "-part" links the same way.
            Write(block / partition / "partition", std::to_string(number++));
            Write(root_ / "dev" / partition, "b " + devNumbers_[partition]);
            blockDirs_[partition] = block / partition;
        }
        // Partitions get no link here; they are found as subdirectories of their disk, as in the
        // kernel's tree.
        Link(root_ / "sys/block" / unit.block, block);
    }
    Link(root_ / "sys/bus/scsi/devices" / name, device);
    return device;
}

void SysfsTree::Add(const UsbStorage& device) {
    // The root hub, then one directory per port on the path: hubs, and last
    // the storage device itself.
    const std::string bus = device.port.substr(0, device.port.find('-'));
    fs::path at = root_ / "sys" / UsbController / ("usb" + bus);
    Write(at / "idVendor", "1d6b");
    std::string name = bus + "-";
    const std::string ports = device.port.substr(device.port.find('-') + 1);
    // For "2-1.4" the first pass makes usb2/2-1 and, as more follows, fills it in as a hub; the
    // second makes 2-1/2-1.4, the device. The min turns "no dot found" into the end of the text,
    // and start then passes the size and ends the loop.
    for (std::size_t start = 0; start <= ports.size();) {
        const std::size_t end = std::min(ports.find('.', start), ports.size());
        name += ports.substr(start, end - start);
        at /= name;
        start = end + 1;
        if (end < ports.size()) {
            Write(at / "idVendor", "05e3");
            Write(at / "idProduct", "0610");
            Write(at / (name + ":1.0") / "bInterfaceClass", "09");
            Link(at / (name + ":1.0") / "driver", root_ / "sys/bus/usb/drivers/hub");
            name += ".";
        }
    }
    Write(at / "idVendor", device.vid);
    Write(at / "idProduct", device.pid);
    // A device without a serial number has no such file at all, which differs from an empty one.
    if (device.serial) Write(at / "serial", *device.serial);
    Link(root_ / "sys/bus/usb/devices" / device.port, at);
    Write(at / "busnum", std::to_string(BusOf(device)));
    Write(at / "devnum", std::to_string(device.devnum));
    Write(at / "dev", UsbDeviceNumber(device));
    Write(root_ / "dev/bus/usb" / UsbNodeName(device), "c " + UsbDeviceNumber(device));
    const fs::path interface = at / (name + ":1.0");
    Write(interface / "bInterfaceClass", "08");
    // With no driver named the interface stays unbound, yet the host and units below are still
    // made.
    if (!device.driver.empty()) Link(interface / "driver", root_ / "sys/bus/usb/drivers" / device.driver);
    AddHostSide(device, at, interface, at.parent_path());
    const fs::path hostDir = interface / ("host" + std::to_string(device.host));
    Link(root_ / "sys/bus/scsi/devices" / ("host" + std::to_string(device.host)), hostDir);
    for (const Unit& unit : device.units) {
        ScsiDevice(hostDir, device.host, unit);
        if (unit.block.empty()) continue;
        // udev's names for the disk and its partitions.
        const std::string lun = "-0:" + std::to_string(unit.lun);
        // Vendor "QX", serial "A1" and lun 0 give "usb-QX_A1-0:0". Devices with the same vendor
        // and serial, or with no serial, get the same name; LinkNode sorts out who holds it.
        const std::string byId = "usb-" + unit.vendor + "_" + device.serial.value_or("") + lun;
        // Port "2-1.4", lun 0 gives "pci-0000:00:14.0-usb-0:1.4:1.0-scsi-0:0:0:0"; the bus number
        // is not part of it.
        const std::string byPath = "pci-0000:00:14.0-usb-0:" + ports + ":1.0-scsi-0:0:0:" + std::to_string(unit.lun);
        LinkNode("by-id/" + byId, unit.block);
        LinkNode("by-path/" + byPath, unit.block);
        for (std::size_t i = 0; i < unit.partitions.size(); ++i) {
            const std::string part = "-part" + std::to_string(i + 1);
            LinkNode("by-id/" + byId + part, unit.partitions[i]);
            LinkNode("by-path/" + byPath + part, unit.partitions[i]);
        }
    }
}

namespace {

// Low byte first, as USB descriptors store numbers: 0x0320 is added as 20 03. The value must fit
// in 16 bits.
void Little16(std::string& bytes, unsigned value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

// The device descriptor and one configuration: interface 0 bulk-only in
// setting 0 and, when offered, UAS in setting 1, each with its endpoints.
std::string Descriptors(const std::string& vid, const std::string& pid, bool uas) {
    // The braces make a string of these two bytes, zeros allowed; parentheses would mean 18 copies
    // of one character. The first byte is the descriptor's length, which the parts up to the
    // configuration must add up to.
    std::string bytes = {18, 1};
    Little16(bytes, 0x0320);
    bytes += std::string{0, 0, 0, 9};
    Little16(bytes, static_cast<unsigned>(std::stoul(vid, nullptr, 16)));
    Little16(bytes, static_cast<unsigned>(std::stoul(pid, nullptr, 16)));
    Little16(bytes, 0x0100);
    bytes += std::string{1, 2, 3, 1};
    auto endpoint = [](std::string& to, int address) {
        to += std::string{7, 5, static_cast<char>(address), 2, 0, 4, 0};
    };
    // The fifth byte is the number of endpoints and must match the calls that follow: two here,
    // four for UAS. Addresses with the top bit set, such as 0x81, carry data to the host.
    std::string settings = {9, 4, 0, 0, 2, 8, 6, 0x50, 0};
    endpoint(settings, 0x81);
    endpoint(settings, 0x02);
    if (uas) {
        settings += std::string{9, 4, 0, 1, 4, 8, 6, 0x62, 0};
        for (int address : {0x01, 0x82, 0x83, 0x04}) endpoint(settings, address);
    }
    std::string configuration = {9, 2};
    // The total length covers the configuration's own 9 bytes and all settings, so settings are
    // built first. Bulk-only alone is 9 + 23 = 32, and UAS adds 37 for 69.
    Little16(configuration, static_cast<unsigned>(9 + settings.size()));
    configuration += std::string{1, 1, 0, static_cast<char>(0x80), 0x32};
    return bytes + configuration + settings;
}

}  // namespace

void SysfsTree::AddHostSide(const UsbStorage& storage, const fs::path& device, const fs::path& interface,
                            const fs::path& parent) {
    const LinuxHostSpec& host = storage.hostSide;
    const bool uas = storage.driver == "uas";
    Write(interface / "bInterfaceNumber", "00");
    // The protocol of the setting in use, in hex like the descriptors' 0x62 and 0x50. What the
    // device merely offers shows in the descriptors: uasOffered can list UAS although usb-storage
    // has the device.
    Write(interface / "bInterfaceProtocol", uas ? "62" : "50");
    Write(interface / "supports_autosuspend", host.autosuspend ? "1" : "0");
    WriteBytes(device / "descriptors", Descriptors(storage.vid, storage.pid, host.uasOffered.value_or(uas)));
    Write(device / "speed", host.speed);
    Write(device / "quirks", host.noLpmQuirk ? "0x400" : "0x0");
    Write(device / "power/control", host.control);
    Write(device / "power/runtime_status", host.runtimeStatus);
    // The kernel shows the LPM files of SuperSpeed devices alone.
    if (host.lpm && host.speed.size() > 3) {
        // The test goes by the length of the text: "1.5", "12" and "480" have at most three
        // characters, "5000" and up have four or more.
        Write(device / "power/usb3_hardware_lpm_u1", host.u1 ? "enabled" : "disabled");
        Write(device / "power/usb3_hardware_lpm_u2", host.u2 ? "enabled" : "disabled");
    }
    // The port the device hangs on, under its hub's interface, and the
    // SuperSpeed port paired with it.
    const std::string hub = parent.filename().string();
    // A root hub's directory and interface are named differently: under usb2 the port is
    // 2-0:1.0/usb2-port1, while under hub 2-1 it is 2-1:1.0/2-1-port4.
    const std::string hubDevice = hub.rfind("usb", 0) == 0 ? hub.substr(3) + "-0" : hub;
    const std::string portNumber = storage.port.substr(storage.port.find_last_of("-.") + 1);
    const fs::path port = parent / (hubDevice + ":1.0") / (hub + "-port" + portNumber);
    // A hub's ports stay when a device is unplugged; a device plugged in
    // again finds its port as it is.
    Write(port / "usb3_lpm_permit", host.lpmPermit);
    std::error_code error;
    // A link left from the last time would make Link throw, and would be wrong for a device that
    // now has no peer.
    fs::remove(Work(port / "peer"), error);
    if (host.superSpeedPeer) {
        // The name ends in "-peer", so Remove, which looks for a directory named exactly like the
        // port, does not take it for the device.
        const fs::path peer = root_ / "sys" / UsbController / "peer-ports" / (storage.port + "-peer");
        Write(peer / "usb3_lpm_permit", host.lpmPermit);
        Link(port / "peer", peer);
    }
    Link(device / "port", port);
}

void SysfsTree::LinkNode(const std::string& name, const std::string& node) {
    // The newest claim goes last; Remove relies on that order to tell which node the link leads
    // to.
    linkClaims_[name].push_back(node);
    PointLink(name, node);
}

void SysfsTree::PointLink(const std::string& name, const std::string& node) {
    const fs::path link = work_ / "dev/disk" / name;
    fs::create_directories(link.parent_path());
    fs::remove(link);
    // The two steps up lead from dev/disk/by-id to dev, giving "../../sdb". This holds only for
    // names with one directory in front, as the by-id and by-path ones have.
    fs::create_symlink(fs::path("../..") / node, link);
}

std::string SysfsTree::UsbNode(const UsbStorage& device) const { return ShownDev() + "/bus/usb/" + UsbNodeName(device); }

// Works from the description and not from a record, so port, devnum, host and units must be as
// they were in Add. Lines already in the mount and swap lists stay.
void SysfsTree::Remove(const UsbStorage& device) {
    fs::remove(work_ / "dev/bus/usb" / UsbNodeName(device));
    fs::remove(work_ / "sys/bus/usb/devices" / device.port);
    for (const auto& entry : fs::recursive_directory_iterator(work_ / "sys" / UsbController)) {
        if (entry.path().filename() == device.port) {
            fs::remove_all(entry.path());
            // The iterator stands on a directory that is now gone and must not be advanced.
            break;
        }
    }
    fs::remove(work_ / "sys/bus/scsi/devices" / ("host" + std::to_string(device.host)));
    for (const Unit& unit : device.units) {
        fs::remove(work_ / "sys/bus/scsi/devices" / (std::to_string(device.host) + ":0:0:" + std::to_string(unit.lun)));
        if (!unit.sg.empty()) {
            fs::remove(work_ / "dev" / unit.sg);
            fs::remove(work_ / "sys/class/scsi_generic" / unit.sg);
            fs::remove(work_ / "sys/dev/char" / SgNumber(unit.sg));
        }
        if (unit.block.empty()) continue;
        fs::remove(work_ / "sys/block" / unit.block);
        std::vector<std::string> nodes = unit.partitions;
        nodes.push_back(unit.block);
        for (const std::string& node : nodes) fs::remove(work_ / "dev" / node);
        for (auto claim = linkClaims_.begin(); claim != linkClaims_.end();) {
            std::vector<std::string>& claimants = claim->second;
            // A copy, since the erase below changes the list. back() is valid because a list left
            // empty is dropped at once.
            const std::string before = claimants.back();
            std::erase_if(claimants, [&](const std::string& node) {
                return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
            });
            if (claimants.empty()) {
                fs::remove(work_ / "dev/disk" / claim->first);
                // erase returns the next entry, so the increment at the end is skipped.
                claim = linkClaims_.erase(claim);
                continue;
            }
            // With claims sdb, sdc the link leads to sdc. If sdc goes, it is turned back to sdb;
            // if sdb goes, the last claim is unchanged and the link is left alone.
            if (claimants.back() != before) PointLink(claim->first, claimants.back());
            ++claim;
        }
    }
}

void SysfsTree::AddControllerDisk(const std::string& controller, unsigned host, const std::string& sg,
                                  const std::string& block) {
    const fs::path hostDir = root_ / "sys/devices/pci0000:00" / controller / ("host" + std::to_string(host));
    // No udev links are made for these disks; Add makes those for USB units itself, outside
    // ScsiDevice.
    ScsiDevice(hostDir, host, Unit{0, discovery::sysfs::PeripheralDisk, "ATA", sg, true, block, {}});
}

void SysfsTree::AddNvme(const std::string& name) {
    const fs::path block = root_ / "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0" / name;
    devNumbers_[name] = "259:" + std::to_string(nextMinor_++);
    Write(block / "dev", devNumbers_[name]);
    blockDirs_[name] = block;
    Link(root_ / "sys/block" / name, block);
    Write(root_ / "dev" / name, "b " + devNumbers_[name]);
}

void SysfsTree::Mount(const std::string& block, const std::string& mountPoint) {
    // Mount IDs start at 30, clear of the 22 that WriteMountInfo gives /sys. at() throws
    // std::out_of_range for a block device that was never added.
    mounts_.push_back(std::to_string(30 + mounts_.size()) + " 1 " + devNumbers_.at(block) + " / " +
                      Escape(mountPoint) + " rw,relatime shared:1 - ext4 /dev/" + block + " rw");
    WriteMountInfo();
}

void SysfsTree::Hold(const std::string& block, const std::string& holder) {
    const fs::path virtualBlock = root_ / "sys/devices/virtual/block" / holder;
    // The holder gets a number, so Mount accepts it, but no entry in blockDirs_, so stacking
    // another holder on it throws.
    devNumbers_[holder] = "254:" + std::to_string(nextMinor_++);
    Write(virtualBlock / "dev", devNumbers_[holder]);
    Link(blockDirs_.at(block) / "holders" / holder, virtualBlock);
}

void SysfsTree::Swap(const std::string& block) {
    swaps_.push_back(Node(block) + "\tpartition\t1048572\t0\t-2");
    WriteSwaps();
}

// Writes the whole file anew from swaps_; with no swaps the heading line remains, as in the
// kernel's file.
void SysfsTree::WriteSwaps() const {
    std::ofstream file(work_ / "proc/swaps");
    file << "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    for (const std::string& line : swaps_) file << line << '\n';
}

void SysfsTree::WriteMountInfo() const {
    std::ofstream file(work_ / "proc/self/mountinfo");
    file << "22 1 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n";
    for (const std::string& line : mounts_) file << line << '\n';
}

}  // namespace qx::sim
