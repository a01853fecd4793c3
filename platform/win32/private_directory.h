#pragma once
// A folder of the tool's own under %ProgramData% where only administrators
// (and the system) may write, for what the tool keeps between runs (the
// record of a flash left released).

#include <string>

namespace qx::platform::win32 {

// %ProgramData%\qxbridge; empty when Windows does not name %ProgramData%.
std::string SystemRecordFolder();

// Makes `path` when it is missing, with an access list that lets only
// administrators and the system in (none inherited from the parent). Empty
// when it is fit for the records: a folder, no reparse point, owned by the
// administrators, the system or this process's user; otherwise why not, in
// words.
std::string MakePrivateFolder(const std::string& path);

}  // namespace qx::platform::win32
