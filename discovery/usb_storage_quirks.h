#pragma once
// usb-storage's `quirks` parameter: a list of VID:PID:flags entries,
// separated by commas, hex IDs and flag letters in either case. As the driver
// reads it, the first entry for a device's IDs is the one that counts, and
// the flag `u` keeps the uas driver off the device. The same list can stand
// on the kernel command line as usb-storage.quirks=... (or usb_storage.).

#include <optional>
#include <string>
#include <string_view>

namespace qx::discovery::host {

// The flags of the first well-formed entry for `vendorId`:`productId`
// (four hex digits each, either case); none when no entry names them.
// Entries that are not VID:PID:flags are passed over.
std::optional<std::string> QuirkFlagsFor(std::string_view parameter, std::string_view vendorId,
                                         std::string_view productId);

// Whether those flags hold `u`.
bool HasIgnoreUasFlag(std::string_view flags);

// The value of the last usb-storage.quirks= (or usb_storage.quirks=) word
// of a kernel command line; none when it has none.
std::optional<std::string> CommandLineQuirks(std::string_view commandLine);

}  // namespace qx::discovery::host
