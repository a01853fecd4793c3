/*
 * A stream buffer that passes characters on to a C file and remembers the first failure, so the
 * caller can go on writing and ask once at the end.
 */
#include "cli/output/checked_output.h"

#include <cerrno>
#include <cstring>

namespace qx::cli {

void CheckedOutput::Note() {
    // Later failures do not replace the first one, which tells the cause.
    if (problem_.empty()) problem_ = errno != 0 ? std::strerror(errno) : "the write failed";
}

CheckedOutput::int_type CheckedOutput::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    const char byte = traits_type::to_char_type(character);
    return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
}

std::streamsize CheckedOutput::xsputn(const char* text, std::streamsize count) {
    // Cleared so that an older error is not reported as this write's.
    errno = 0;
    const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(count), file_);
    if (written != static_cast<std::size_t>(count)) Note();
    return static_cast<std::streamsize>(written);
}

int CheckedOutput::sync() {
    errno = 0;
    if (std::fflush(file_) == 0) return 0;
    Note();
    return -1;
}

}  // namespace qx::cli
