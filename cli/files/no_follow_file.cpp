/*
 * Opens, creates and writes files under their own name without passing through a link.
 * CreateNewFile makes a fresh file, fills it, flushes it to disk and deletes it again if that
 * fails, while OutputFile streams into a file that may exist already. OutputFile::Open gets its
 * handle from OpenInPlace, which examines the open file before emptying it, and gives it to a
 * Buffer that owns and closes it. Handle, NoHandle, SystemWords, WriteAll and CloseFile hide the
 * platform from the rest. SystemWords reads the last error, so it must run before another system
 * call can replace it.
 */
#include "cli/files/no_follow_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>

#ifdef _WIN32
#include <windows.h>

#include "platform/utf8_path.h"
#include "platform/win32/wide_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx::cli {

#ifdef _WIN32
std::string WindowsErrorWords(unsigned long error) {
    // Asked for in UTF-16 and turned into UTF-8 here, so the words are the
    // tool's text whatever the ANSI code page is.
    wchar_t text[512] = {};
    // No arguments are passed for the placeholders some messages hold, so inserts are ignored. On
    // failure the length is 0, which leads to the "error N" text below.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text / sizeof *text, nullptr);
    std::string words = platform::win32::Utf8FromWide(std::wstring_view(text, length));
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : words;
}
#endif

namespace {

#ifdef _WIN32
using Handle = HANDLE;
const Handle NoHandle = INVALID_HANDLE_VALUE;

std::string SystemWords() { return WindowsErrorWords(GetLastError()); }

bool WriteAll(Handle file, const char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile counts in 32 bits while size may be wider, so the data goes out in pieces of
        // at most 1 GiB: 2.5 GiB takes pieces of 1, 1 and 0.5.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write that reports success but moves nothing counts as failure, or the loop would not
        // end.
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

void CloseFile(Handle file) { CloseHandle(file); }
#else
using Handle = int;
constexpr Handle NoHandle = -1;

std::string SystemWords() { return std::strerror(errno); }

bool WriteAll(Handle file, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, data, size);
        // A signal arrived before any byte was written; the same range is tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void CloseFile(Handle file) { ::close(file); }
#endif

// Opens `path` for writing without following a link and without emptying
// it; NoHandle with `why` set when it cannot be had or is a link.
Handle OpenInPlace(const std::string& path, std::string& why) {
#ifdef _WIN32
    // The reparse point itself is opened, never its target, and looked at
    // before anything is changed.
    const Handle file = CreateFileW(platform::Utf8Path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == NoHandle) {
        why = SystemWords();
        return NoHandle;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // The type is tested first, so a pipe or console gets the refusal text. Emptying comes last in
    // the chain: the handle is new and its position is 0, so SetEndOfFile cuts the file to nothing
    // only after every test has passed.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        why = NotAFileRefusal;
    } else if (!GetFileInformationByHandle(file, &information)) {
        why = SystemWords();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = LinkRefusal;
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = NotAFileRefusal;
    } else if (information.nNumberOfLinks > 1) {
        why = HardLinkRefusal;
    } else if (!SetEndOfFile(file)) {
        why = SystemWords();
    } else {
        return file;
    }
    CloseHandle(file);
    return NoHandle;
#else
    // Looked at before it is opened, as opening a device node can act on
    // the device; looked at again once open, as the name may change between.
    struct stat found {};
    // A failing lstat is no refusal, as the file may simply not exist yet; the open below decides.
    if (::lstat(path.c_str(), &found) == 0) {
        if (S_ISLNK(found.st_mode)) {
            why = LinkRefusal;
            return NoHandle;
        }
        if (!S_ISREG(found.st_mode)) {
            why = NotAFileRefusal;
            return NoHandle;
        }
    }
    // Non-blocking, so a FIFO put in its place fails at once instead of
    // waiting for a reader.
    const Handle file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (file < 0) {
        // With these flags ELOOP is the answer to a link as the last part of the name, ENXIO to a
        // FIFO without a reader, and EISDIR to a directory.
        why = errno == ELOOP ? LinkRefusal : errno == ENXIO || errno == EISDIR ? NotAFileRefusal : SystemWords();
        return NoHandle;
    }
    // fstat describes the file actually opened, whatever the name points to by now. The file is
    // emptied by ftruncate after the tests; O_TRUNC in the open would have emptied a hard-linked
    // file before its link count was known.
    if (::fstat(file, &found) != 0) {
        why = SystemWords();
    } else if (!S_ISREG(found.st_mode)) {
        why = NotAFileRefusal;
    } else if (found.st_nlink > 1) {
        why = HardLinkRefusal;
    } else if (::ftruncate(file, 0) != 0) {
        why = SystemWords();
    } else {
        return file;
    }
    ::close(file);
    return NoHandle;
#endif
}

}  // namespace

bool IsLink(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(platform::Utf8Path(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // pass for a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    struct stat found {};
    // lstat looks at the link itself, so a dangling link gives true and a missing name false.
    return ::lstat(path.c_str(), &found) == 0 && S_ISLNK(found.st_mode);
#endif
}

std::string CreateNewFile(const std::string& path, const std::string& text) {
#ifdef _WIN32
    // CREATE_NEW fails on any name that exists, a link included.
    const Handle file = CreateFileW(platform::Utf8Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Returns before the clean-up below, so a file that was already in the way is not deleted.
    if (file == NoHandle) return SystemWords();
    const bool written = WriteAll(file, text.data(), text.size()) && FlushFileBuffers(file);
#else
    const Handle file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return SystemWords();
    // The flush is part of success: WriteFileWhole moves the file to its final name next, and the
    // contents should be on disk by then.
    const bool written = WriteAll(file, text.data(), text.size()) && ::fsync(file) == 0;
#endif
    // Taken before the file is closed, since closing may set a new error.
    const std::string why = written ? "" : SystemWords();
    // Closed before it is deleted: on Windows the handle shares nothing, so deleting would fail
    // while it is open.
    CloseFile(file);
    if (!written) {
#ifdef _WIN32
        DeleteFileW(platform::Utf8Path(path).c_str());
#else
        ::unlink(path.c_str());
#endif
    }
    return why;
}

// Gathers output in 4096 bytes and writes them when they are full or on a flush. It owns the
// handle and cannot be copied, as two copies would close the same handle.
class OutputFile::Buffer final : public std::streambuf {
public:
    explicit Buffer(Handle file) : file_(file) { setp(space_.data(), space_.data() + space_.size()); }
    ~Buffer() override {
        // A failure here has nowhere to go; a caller who must know flushes the stream and checks
        // its state beforehand.
        sync();
        CloseFile(file_);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        // Once sync has emptied the space there is room for c. When c is eof there is nothing to
        // store, and not_eof turns it into a value that means success.
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const bool written = WriteAll(file_, pbase(), static_cast<std::size_t>(pptr() - pbase()));
        // The space is reset even after a failed write, so those bytes are dropped and not written
        // twice; the -1 makes a flush mark the stream as bad.
        setp(space_.data(), space_.data() + space_.size());
        return written ? 0 : -1;
    }

private:
    Handle file_;
    std::array<char, 4096> space_{};
};

// A stream without a buffer is in the bad state, so output before a successful Open goes nowhere.
OutputFile::OutputFile() : std::ostream(nullptr) {}

OutputFile::~OutputFile() {
    // Done here because buffer_ is destroyed before the ostream base.
    if (buffer_) flush();
}

std::string OutputFile::Open(const std::string& path) {
    std::string why;
    const Handle file = OpenInPlace(path, why);
    if (file == NoHandle) return why;
    // On a second Open this destroys the earlier Buffer, which writes out its remainder and closes
    // its file. A failed Open has returned by now and leaves the earlier file in use.
    buffer_ = std::make_unique<Buffer>(file);
    rdbuf(buffer_.get());
    clear();
    return "";
}

}  // namespace qx::cli
