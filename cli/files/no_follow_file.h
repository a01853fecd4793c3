#pragma once
// Files the tool writes are reached by their own name only: a symbolic link
// (on Windows any reparse point) in a file's place is refused, never written
// through and never replaced, so a link planted where the tool writes cannot
// turn a run as root into a write to another file.

#include <memory>
#include <ostream>
#include <string>

namespace qx::cli {

// Why a link in a file's place stops the write, in words.
inline constexpr const char* LinkRefusal = "it is a symbolic link, which qxbridge neither writes through nor replaces";

#ifdef _WIN32
// The system's words for a Windows error code, without the line end;
// "error N" when it has none.
std::string WindowsErrorWords(unsigned long error);
#endif

// Why a file that is no regular file (a FIFO, a device node, a directory)
// or one with other names (hard links) is not written: the write would reach
// a device, wait for a reader, or change the file under its other names.
inline constexpr const char* NotAFileRefusal =
    "it is no regular file (a FIFO, a device node or a directory), which qxbridge does not write to";
inline constexpr const char* HardLinkRefusal =
    "it has other names (hard links), which qxbridge does not write through";

// Whether `path` itself is a symbolic link (a reparse point on Windows).
bool IsLink(const std::string& path);

// Creates `path`, which must not exist in any form (a dangling link counts),
// readable and writable by its owner alone where the system has such modes,
// writes `text` and makes it reach the disk. Empty on success; else the
// system's words, and no file is left behind (one that was in the way stays).
std::string CreateNewFile(const std::string& path, const std::string& text);

// A file written from the start, such as the trace: created when missing,
// emptied only once it is known to be a regular file with this one name.
// A link, a FIFO, a device node, a directory or a hard-linked file is
// refused, without waiting and before it is changed.
class OutputFile final : public std::ostream {
public:
    OutputFile();
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Empty on success, else why not in words.
    std::string Open(const std::string& path);

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
};

}  // namespace qx::cli
