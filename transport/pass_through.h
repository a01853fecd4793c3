#pragma once
// Runs one command descriptor block on a device path. Every command opens the
// path, issues one request and closes it again; no handle survives.

#include <cstdint>

namespace qx::transport {

inline constexpr std::uint32_t PassThroughTimeoutSeconds = 10;

// Data from the device. Returns nonzero on success, with `transferred` set to
// the byte count the driver reported. A path that cannot be opened leaves
// `buffer` and `transferred` untouched.
int ScsiCommandIn(const char* devicePath, const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                  std::int32_t transferLength, std::uint32_t& transferred);

// Data to the device; same rules.
int ScsiCommandOut(const char* devicePath, const std::uint8_t* cdb, std::uint8_t cdbLength, const void* buffer,
                   std::int32_t transferLength, std::uint32_t& transferred);

// REQUEST SENSE (18 bytes, 12-byte CDB); the data is discarded. Lets the
// device drop its pending sense data after a failed command.
int RequestSense(const char* devicePath);

}  // namespace qx::transport
