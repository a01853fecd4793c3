/*
 * Resolves DEVICE in two steps: stat gives the device number, then a scan of sysfs finds the SCSI
 * device that has it, whose own node path becomes the name. A name that fails comes back
 * unchanged, with the reason when it was a path.
 */
#include "discovery/linux/device_path.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>

#include "discovery/linux/sysfs_devices.h"
#include "platform/linux/sysfs_attributes.h"

namespace qx::discovery::sysfs {
namespace {

// Written as sysfs writes a dev attribute, so numbers compare as text: major 8, minor 17 gives
// "8:17".
std::string NumberText(dev_t number) { return std::to_string(major(number)) + ":" + std::to_string(minor(number)); }

// The node under `devRoot` of the SCSI device whose block device, partition
// or sg device has the number `number`; none when no SCSI device has it.
std::optional<std::string> NodeOfNumber(bool block, const std::string& number, const LinuxRoots& roots) {
    for (const ScsiDeviceFacts& facts : ScanScsiDevices(roots.sys).devices) {
        if (block && facts.block) {
            bool holds = facts.block->dev == number;
            // A partition's number answers with the whole disk: the number of sdb1 gives
            // "<dev>/sdb".
            for (const PartitionFacts& partition : facts.block->partitions) holds = holds || partition.dev == number;
            if (holds) return roots.dev + "/" + facts.block->name;
        }
        // Block and character devices are numbered separately, so the same "major:minor" can exist
        // in both; the `block` flag keeps them apart.
        if (!block && facts.sgName &&
            platform::linux_sg::ReadSysfsAttribute(roots.sys + "/class/scsi_generic/" + *facts.sgName + "/dev") ==
                number) {
            return roots.dev + "/" + *facts.sgName;
        }
    }
    return std::nullopt;
}

}  // namespace

ResolvedDeviceName ResolveDeviceName(const std::string& name, const LinuxRoots& roots,
                                     platform::linux_sg::SgDeviceCalls& calls) {
    const bool path = name.find('/') != std::string::npos;
    std::string file = path ? name : roots.dev + "/" + name;
    // substr(4) keeps the slash: with `roots.dev` "/tmp/m/dev", "/dev/sdb" becomes
    // "/tmp/m/dev/sdb".
    if (path && roots.dev != "/dev" && name.rfind("/dev/", 0) == 0) file = roots.dev + name.substr(4);
    struct stat status {};
    int error = 0;
    // An empty name skips Stat and leaves by the no-path return below, so strerror never sees the
    // unset error.
    const bool found = !name.empty() && calls.Stat(file.c_str(), status, error) == 0;
    const bool node = found && (S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode));
    // A word that is no node of /dev is some other kind of name.
    if (!path && !node) return {name, std::nullopt};
    if (!found) return {name, std::string(std::strerror(error))};
    if (!node) return {name, std::string("it is no device node")};
    const std::string number = NumberText(status.st_rdev);
    if (std::optional<std::string> own = NodeOfNumber(S_ISBLK(status.st_mode), number, roots)) {
        return {*own, std::nullopt};
    }
    return {name, std::string(S_ISBLK(status.st_mode) ? "block" : "character") + " device " + number +
                      ", which is none of this machine's SCSI devices"};
}

}  // namespace qx::discovery::sysfs
