/*
 * Turns the block devices found behind one bridge into nested JSON. BlockDevicesJson walks the
 * ports, BlockJson adds each disk and PartitionJson each of its partitions; a path is `devRoot`, a
 * slash and the kernel name, so "sdb" under "/dev" becomes "/dev/sdb".
 */
#include "cli/linux/block_devices_json.h"

namespace qx::cli {
namespace {

using discovery::sysfs::BlockDevice;
using discovery::sysfs::PartitionDevice;

nlohmann::json PartitionJson(const PartitionDevice& partition, const std::string& devRoot) {
    return {{"name", partition.name},
            {"path", devRoot + "/" + partition.name},
            {"mount_points", partition.mountPoints},
            {"holders", partition.holders},
            {"swap", partition.swap}};
}

nlohmann::json BlockJson(const BlockDevice& block, const std::string& devRoot) {
    // Made an array from the start: a default json value is null, and a disk without partitions
    // must show [] instead.
    nlohmann::json partitions = nlohmann::json::array();
    for (const PartitionDevice& partition : block.partitions) partitions.push_back(PartitionJson(partition, devRoot));
    return {{"name", block.name},
            {"path", devRoot + "/" + block.name},
            {"mount_points", block.mountPoints},
            {"holders", block.holders},
            {"swap", block.swap},
            {"partitions", partitions}};
}

}  // namespace

nlohmann::json BlockDevicesJson(const discovery::sysfs::LinuxDevice& device, const std::string& devRoot) {
    nlohmann::json ports = nlohmann::json::object();
    for (std::size_t port = 0; port < device.ports.size(); ++port) {
        nlohmann::json blocks = nlohmann::json::array();
        for (const BlockDevice& block : device.ports[port]) blocks.push_back(BlockJson(block, devRoot));
        // The key is the port's position, so a port without block devices still appears, as an
        // empty array, and later ports keep their numbers.
        ports["port" + std::to_string(port)] = blocks;
    }
    return ports;
}

}  // namespace qx::cli
