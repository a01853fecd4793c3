#pragma once
// A directory of the tool's own where only its owner may write, for what the
// tool keeps between runs (the record of a flash left released).

#include <string>

namespace qx::platform::linux_sg {

// Where root keeps the tool's records.
inline constexpr const char* SystemRecordDirectory = "/var/lib/qxbridge";

// Makes `path` (mode 0700) when it is missing. Empty when it is fit for
// the records: a directory, no link, of the effective user, that neither
// its group nor others may write in; otherwise why not, in words.
std::string MakePrivateDirectory(const std::string& path);

}  // namespace qx::platform::linux_sg
