/*
 * Replaces one file by another through a single system call, with true or false as the only
 * report.
 */
#include "cli/file_replace.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace qx::cli {

bool ReplaceAtomically(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace qx::cli
