/*
 * Writes a text file so that its name never shows half-written content. WriteFileWhole puts the
 * text in a temporary file beside the target, then MoveInPlace gives it the final name, with or
 * without leave to replace; on failure the temporary file is removed.
 */
#include "cli/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qx::cli {
namespace {

// Stays in the target's folder, as a rename or hard link cannot cross file systems. The process id
// keeps two runs apart: "a.json" in process 4321 becomes "a.json.partial-4321".
std::string TemporaryName(const std::string& path) {
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    return path + ".partial-" + std::to_string(process);
}

// The text reaches the disk before the move makes it visible under its name.
bool WriteAndSync(const std::string& fileName, const std::string& text) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) return false;
    // The flush must come before fsync, which only sees what has left the stdio buffer.
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
#ifndef _WIN32
    written = written && fsync(fileno(file)) == 0;
#endif
    // The close comes first in the expression so that it also happens after a failed write.
    return std::fclose(file) == 0 && written;
}

#ifdef _WIN32
std::string LastErrorText() {
    char text[512] = {};
    const DWORD error = GetLastError();
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    // The system's text ends in a line break, stripped above; with no text for the code, 5 reads
    // "error 5".
    return words.empty() ? "error " + std::to_string(error) : words;
}

// Without the replace flag the system itself refuses an existing target, so no separate check is
// needed.
bool MoveInPlace(const std::string& from, const std::string& to, bool replaceExisting, std::string& why) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(from.c_str(), to.c_str(), flags)) return true;
    why = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? "it exists" : LastErrorText();
    return false;
}
#else
// Without replacing, a hard link puts the file in place only where no file
// of that name is: the check and the move are one step.
bool MoveInPlace(const std::string& from, const std::string& to, bool replaceExisting, std::string& why) {
    const int moved = replaceExisting ? std::rename(from.c_str(), to.c_str()) : link(from.c_str(), to.c_str());
    if (moved == 0) {
        // After the link both names lead to the same file, so the temporary one is dropped.
        if (!replaceExisting) unlink(from.c_str());
        return true;
    }
    why = errno == EEXIST ? "it exists" : std::strerror(errno);
    return false;
}
#endif

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& text, bool replaceExisting) {
    const std::string temporary = TemporaryName(path);
    if (!WriteAndSync(temporary, text)) {
        // Taken before the remove, which may change errno.
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        return "cannot write " + temporary + ": " + why;
    }
    std::string why;
    if (!MoveInPlace(temporary, path, replaceExisting, why)) {
        std::remove(temporary.c_str());
        return "cannot write " + path + ": " + why;
    }
    return std::nullopt;
}

}  // namespace qx::cli
