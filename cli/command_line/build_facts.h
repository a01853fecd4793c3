#pragma once
// What a build of the tool was made from, for `-v --version`: a bug report
// then names the exact source and compiler.

#include <string>

namespace qx::cli {

// "built from: <git describe>" (or "built from: a source tree outside a git
// checkout") and "compiler: <id> <version>", one per line.
std::string BuildFacts();

}  // namespace qx::cli
