#pragma once
// The USB descriptors of a simulated bridge: a high-speed device with one
// mass-storage interface, bulk-only in alternate setting 0 and, for a bridge
// that offers it, UAS in alternate setting 1.

#include <cstdint>
#include <string>

#include "sim/scenario.h"

namespace qx::sim::usbip {

// Endpoint numbers; bulk-only uses the two data pipes for everything.
inline constexpr std::uint8_t DataInEndpoint = 1;
inline constexpr std::uint8_t DataOutEndpoint = 2;
inline constexpr std::uint8_t StatusEndpoint = 3;   // UAS only, IN
inline constexpr std::uint8_t CommandEndpoint = 4;  // UAS only, OUT

inline constexpr std::uint8_t ManufacturerString = 1;
inline constexpr std::uint8_t ProductString = 2;
inline constexpr std::uint8_t SerialString = 3;

struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::string manufacturer;
    std::string product;
    std::string serial;
    bool uas = false;
};

Bytes DeviceDescriptor(const UsbIdentity& identity);
Bytes ConfigurationDescriptor(const UsbIdentity& identity);
// String descriptor `index` (0: the language list), or empty when there is none.
Bytes StringDescriptor(const UsbIdentity& identity, std::uint8_t index);

}  // namespace qx::sim::usbip
