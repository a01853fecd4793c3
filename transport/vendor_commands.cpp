#include "transport/vendor_commands.h"

#include <array>

#include "transport/pass_through.h"

namespace qx::transport {
namespace {

using VendorCdb = std::array<std::uint8_t, 12>;

constexpr std::uint8_t VendorOpcode = 0xFF;
constexpr std::uint8_t VendorGroup = 0x04;
constexpr std::uint8_t EnterVendorModeFunction = 0x55;
constexpr std::uint8_t LeaveVendorModeFunction = 0xAA;
constexpr std::uint8_t BridgeInfoFunction = 0xA0;
constexpr std::uint8_t ChipRevisionFunction = 0x30;
// The revision read announces 8 reply bytes whatever the transfer asks for.
constexpr std::uint8_t ChipRevisionAnnouncedLength = 0x08;
constexpr int BridgeInfoByte = 8;

// FF 04 followed by the function's bytes (CDB byte 2 on), the rest zero.
VendorCdb MakeCdb(std::initializer_list<std::uint8_t> fromByte2) {
    VendorCdb cdb{VendorOpcode, VendorGroup};
    std::size_t at = 2;
    for (std::uint8_t byte : fromByte2) cdb[at++] = byte;
    return cdb;
}

int RunIn(const char* devicePath, const VendorCdb& cdb, void* buffer, std::int32_t length) {
    std::uint32_t transferred = 0;
    return ScsiCommandIn(devicePath, cdb.data(), static_cast<std::uint8_t>(cdb.size()), buffer, length, transferred);
}

int RunOut(const char* devicePath, const VendorCdb& cdb, const void* buffer, std::int32_t length) {
    std::uint32_t transferred = 0;
    return ScsiCommandOut(devicePath, cdb.data(), static_cast<std::uint8_t>(cdb.size()), buffer, length,
                          transferred);
}

// The bridge keeps the sense data of a failed command of these kinds pending;
// reading it lets the bridge drop it before the next command.
int ClearingSenseOnFailure(const char* devicePath, int ok) {
    if (!ok) RequestSense(devicePath);
    return ok;
}

int SwitchVendorMode(const TDeviceEntry& entry, std::uint8_t function) {
    const VendorCdb cdb = MakeCdb({VendorSignature[0], VendorSignature[1], function});
    return ClearingSenseOnFailure(entry.DevicePath, RunOut(entry.DevicePath, cdb, nullptr, 0));
}

}  // namespace

int EnterVendorMode(const TDeviceEntry& entry) { return SwitchVendorMode(entry, EnterVendorModeFunction); }

int LeaveVendorMode(const TDeviceEntry& entry) { return SwitchVendorMode(entry, LeaveVendorModeFunction); }

int ReadBridgeInfo(const char* devicePath, std::uint8_t* buffer, std::int32_t length) {
    const VendorCdb cdb = MakeCdb({BridgeInfoFunction, static_cast<std::uint8_t>(length)});
    if (!RunIn(devicePath, cdb, buffer, length)) return 0;
    // A buffer too short to hold byte 8 has nothing to report; reading past
    // it would take a byte the caller does not own.
    return length > BridgeInfoByte ? buffer[BridgeInfoByte] : 0;
}

int ReadChipRevision(const char* devicePath, std::uint8_t* buffer, std::int32_t length) {
    const VendorCdb cdb = MakeCdb({ChipRevisionFunction, ChipRevisionAnnouncedLength});
    return ClearingSenseOnFailure(devicePath, RunIn(devicePath, cdb, buffer, length));
}

}  // namespace qx::transport
