// The optical pass: the virtual CD-ROM of a mass-storage bridge and the
// CD-ROM interface of a UASP bridge of the listed vendors join the table,
// with the drives that the bridge's two ports hold.

#include <cstring>

#include "discovery/enumeration.h"
#include "discovery/interface_walk.h"
#include "discovery/pnp_nodes.h"
#include "platform/held_path.h"
#include "platform/stop_requests.h"
#include "transport/ata_pass_through.h"
#include "transport/pass_through.h"
#include "transport/vendor_commands.h"

namespace qx::discovery {

using device::ContainsNoCase;
using device::DevicePathSize;
using device::GetDeviceNumber;
using platform::StorageDeviceNumber;
namespace {

constexpr std::int32_t ReadTocLength = 16;
constexpr std::uint8_t PacketPortBits = 0x55;
constexpr std::uint8_t Port0Bit = 0x04;
constexpr std::uint8_t Port1Bit = 0x40;

enum class PathKind { None, MassStorage, Uasp };

PathKind Classify(const char* path) {
    if (ContainsNoCase(path, "usbstor") != 0) return PathKind::MassStorage;
    if (ContainsNoCase(path, "scsi") != 0 &&
        (ContainsNoCase(path, "ven_tz") != 0 || ContainsNoCase(path, "ven_qx") != 0)) {
        return PathKind::Uasp;
    }
    return PathKind::None;
}

// The bridge answers either its ATA pass-through probe or, failing that,
// READ TOC on its optical interface.
bool BridgeAnswers(const TDeviceEntry& entry) {
    std::uint8_t probe[2] = {};
    if (transport::ProbeAtaPassThrough(entry, probe) != 0) return true;
    if (entry.IsUasp == 0) transport::RequestSense(entry.DevicePath);
    std::uint8_t toc[ReadTocLength] = {};
    return ProbeReadToc(entry, toc, ReadTocLength) != 0;
}

void ReadIdentify(const TDeviceEntry& entry, std::uint8_t device, std::uint8_t (&data)[512]) {
    std::memset(data, 0, sizeof data);
    transport::AtaTaskfileCommand(entry.DevicePath, transport::IdentifyTaskfile(device, entry.IsPacketDevice != 0),
                                  data, sizeof data);
}

}  // namespace

int EnumerateOpticalBridges(TDeviceEntry* table, int& count) {
    const int start = count;
    const LazyPnpNodeTable nodes(platform::GuidDevclassCdrom);
    int n = 0;
    const bool ran = WalkInterfacePaths(platform::GuidDevinterfaceCdrom, [&](const char* path) {
        // Checked before anything is written, so that a table that arrives
        // full is never written past its end.
        if (start + n >= MaxDevices) return false;
        if (!AcceptOpticalPath(path, nodes, table[start + n])) return true;
        ++n;
        return start + n < MaxDevices;
    });
    if (!ran) return 0;
    count = start + n;
    if (n == 0) return 1;
    nodes.Get().AssignParentIds(table + start, n);
    AssignPortDriveLetters(table, n, start);
    return 1;
}

bool IsOpticalBridgePath(const char* path) { return Classify(path) != PathKind::None; }

bool AcceptOpticalPath(const char* path, const LazyPnpNodeTable& nodes, TDeviceEntry& entry) {
    const PathKind kind = Classify(path);
    if (kind == PathKind::None || !BehindUsb(path, nodes)) return false;
    // A path longer than the field is left out rather than cut: a cut path
    // could reach another device.
    if (!CopyTextField(entry.DevicePath, DevicePathSize, path)) return false;
    entry.IsUasp = kind == PathKind::Uasp ? 1 : 0;
    if (!AcceptOpticalBridge(entry)) return false;
    StorageDeviceNumber number{};
    if (GetDeviceNumber(entry.DevicePath, number) != 0) entry.StorageNumber = number;
    return true;
}

bool AcceptOpticalBridge(TDeviceEntry& entry) {
    // Once in vendor mode, the bridge is probed to the end, so that whether
    // it is a packet device, and so whether the run takes it out of vendor
    // mode again, is known.
    const platform::Stretch enteringVendorMode;
    const platform::HeldPath oneOpen(entry.DevicePath);
    transport::EnterVendorMode(entry);
    if (!BridgeAnswers(entry)) {
        entry = TDeviceEntry{};
        return false;
    }
    ProbeBridgePorts(entry);
    return true;
}

void ProbeBridgePorts(TDeviceEntry& entry) {
    std::uint8_t status = 0;
    if (transport::ReadBridgeRegister(entry, &status, transport::PortStatusRegister, 1) == 0) return;
    entry.IsPacketDevice = (status & PacketPortBits) != 0 ? 1 : 0;
    if ((status & Port0Bit) != 0) {
        entry.Port0Present = 1;
        ReadIdentify(entry, transport::Port0Device, entry.Port0Identify);
    }
    if ((status & Port1Bit) != 0) {
        entry.Port1Present = 1;
        ReadIdentify(entry, transport::Port1Device, entry.Port1Identify);
    }
}

int ProbeReadToc(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length) {
    const std::uint8_t cdb[12] = {0x43, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length), 0x40, 0, 0};
    std::uint32_t transferred = 0;
    const int ok = transport::ScsiCommandIn(entry.DevicePath, cdb, sizeof cdb, buffer, length, transferred);
    if (ok == 0 && entry.IsUasp == 0) transport::RequestSense(entry.DevicePath);
    return ok;
}

}  // namespace qx::discovery
