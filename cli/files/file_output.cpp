#include "cli/files/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/files/no_follow_file.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qx::cli {
namespace {

// In the target's folder, so that the move is a rename within one file system.
std::string TemporaryName(const std::string& path) {
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    return path + ".partial-" + std::to_string(process);
}

#ifdef _WIN32
bool MoveInPlace(const std::string& from, const std::string& to, bool replaceExisting, std::string& why) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(platform::Utf8Path(from).c_str(), platform::Utf8Path(to).c_str(), flags)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        why = "it exists";
        return false;
    }
    why = WindowsErrorWords(error);
    return false;
}
#else
// Without replacing, a hard link puts the file in place only where no file
// of that name is (a link included): the check and the move are one step.
bool MoveInPlace(const std::string& from, const std::string& to, bool replaceExisting, std::string& why) {
    const int moved = replaceExisting ? std::rename(from.c_str(), to.c_str()) : link(from.c_str(), to.c_str());
    if (moved == 0) {
        if (!replaceExisting) unlink(from.c_str());
        return true;
    }
    why = errno == EEXIST ? "it exists" : std::strerror(errno);
    return false;
}
#endif

void RemoveFile(const std::string& path) {
    std::error_code ignored;  // a temporary copy left behind is named by the next write that meets it
    std::filesystem::remove(platform::Utf8Path(path), ignored);
}

}  // namespace

std::optional<std::string> CheckFileCanBeWritten(const std::string& path) {
    const std::string temporary = TemporaryName(path);
    if (const std::string why = CreateNewFile(temporary, ""); !why.empty()) {
        return "cannot write " + path + ": " + why;
    }
    RemoveFile(temporary);
    return std::nullopt;
}

std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& text, bool replaceExisting) {
    const std::string cannot = "cannot write " + path + ": ";
    // Checked again by the move itself without replacing; with replacing the
    // rename would put the file where the link was, not through it.
    if (IsLink(path)) return cannot + LinkRefusal;
    const std::string temporary = TemporaryName(path);
    if (const std::string why = CreateNewFile(temporary, text); !why.empty()) {
        std::error_code unknown;
        const bool inTheWay = std::filesystem::symlink_status(platform::Utf8Path(temporary), unknown).type() !=
                              std::filesystem::file_type::not_found;
        return cannot + (inTheWay ? "another file holds the name of its temporary copy " + temporary : why);
    }
    std::string why;
    if (!MoveInPlace(temporary, path, replaceExisting, why)) {
        RemoveFile(temporary);
        return cannot + why;
    }
    return std::nullopt;
}

}  // namespace qx::cli
