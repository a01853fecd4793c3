#pragma once
// What a Linux user is told when a /dev/sg node cannot be used: the node by
// name and what to do about it.

#include <cstdint>
#include <optional>
#include <string>

namespace qx::platform::linux_sg {

// Why `path` did not open, from open's errno.
std::string OpenProblem(const std::string& path, int error);

// Why a request on the opened `path` did not go through: from the ioctl's
// errno when it failed (`error` nonzero), else from the host adapter's
// status. None when nothing worth telling happened (the device itself
// answered; the status says the rest).
std::optional<std::string> RequestProblem(const std::string& path, int error, unsigned hostStatus);

// `path` opened, but leads elsewhere than discovery found: to another
// device, or it is a stale or foreign /dev node.
std::string WrongDeviceProblem(const std::string& path);

// The words for a last error of the SG_IO channel: an errno as the system
// says it (strerror), or a host adapter or driver status (the channel's own
// codes, see SgStatusCodeBase) by what it means.
std::string SgErrorText(std::uint32_t code);

// No /dev/sg node for any device behind USB: the sg driver is not loaded.
inline constexpr const char* NoSgNodesProblem = "no /dev/sg nodes: load the sg module (modprobe sg)";

}  // namespace qx::platform::linux_sg
