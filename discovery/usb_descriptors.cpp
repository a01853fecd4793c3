/*
 * Walks a device's descriptors by their own length bytes, looking for a UAS alternate setting of
 * one interface, and gives no answer when the bytes cannot settle it.
 */
#include "discovery/usb_descriptors.h"

namespace qx::discovery::host {
namespace {

constexpr std::uint8_t DeviceDescriptor = 0x01;
constexpr std::uint8_t InterfaceDescriptor = 0x04;
constexpr std::size_t DeviceDescriptorLength = 18;
constexpr std::size_t InterfaceDescriptorLength = 9;
constexpr std::uint8_t MassStorageClass = 0x08;

}  // namespace

std::optional<bool> OffersUasSetting(std::span<const std::uint8_t> descriptors, int interfaceNumber) {
    if (descriptors.size() < DeviceDescriptorLength || descriptors[0] != DeviceDescriptorLength ||
        descriptors[1] != DeviceDescriptor) {
        return std::nullopt;
    }
    bool sawInterface = false;
    for (std::size_t at = DeviceDescriptorLength; at < descriptors.size();) {
        const std::size_t length = descriptors[at];
        // A length of 0 would never advance, and 1 has no room for the type byte; one beyond the
        // remaining bytes means the data is cut off.
        if (length < 2 || length > descriptors.size() - at) return std::nullopt;
        // The minimum of 9 bytes keeps the reads up to offset 7 inside this descriptor.
        if (descriptors[at + 1] == InterfaceDescriptor && length >= InterfaceDescriptorLength &&
            descriptors[at + 2] == interfaceNumber) {
            sawInterface = true;
            if (descriptors[at + 5] == MassStorageClass && descriptors[at + 7] == UasProtocol) return true;
        }
        at += length;
    }
    // Descriptors that never name the interface say nothing of it.
    if (!sawInterface) return std::nullopt;
    // Certain only here, after the last descriptor: any later alternate setting could still have
    // offered UAS.
    return false;
}

}  // namespace qx::discovery::host
