#pragma once
// Replacing a file whole, so that a reader finds either the old content or
// the new, never a half-written file.

#include <string>

namespace qx::cli {

// Moves `from` over `to` in one step, replacing `to` if it exists: rename on
// POSIX, MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows (where a plain
// rename refuses an existing target, and removing it first would leave a
// moment without the file). Both lie in the same directory. False on failure,
// with `to` as it was.
bool ReplaceAtomically(const std::string& from, const std::string& to);

}  // namespace qx::cli
