/*
 * Reads a whole input into memory up to InputFileLimit and reports trouble as text in the result's
 * problem field. On Windows a file goes through the same stream reader that serves any other
 * stream; elsewhere it is read from a descriptor, with a time limit on silence. Both ways ask for
 * at most one byte beyond the limit, and that byte marks the input as too large. The JSON check is
 * a separate step on text already held.
 */
#include "cli/bounded_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#ifdef _WIN32
#include "platform/utf8_path.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx::cli {
namespace {

const char* const TooLarge = "larger than 1 MiB";

}  // namespace

BoundedText ReadBoundedStream(std::istream& input) {
    BoundedText result;
    // The extra byte tells an input of exactly InputFileLimit bytes, which passes, from a longer
    // one, without reading the rest.
    result.text.resize(InputFileLimit + 1);
    input.read(result.text.data(), static_cast<std::streamsize>(result.text.size()));
    result.text.resize(static_cast<std::size_t>(input.gcount()));
    if (input.bad()) result.problem = "cannot be read";
    // Tested last, so the size problem replaces a read error noted above.
    if (result.text.size() > InputFileLimit) result.problem = TooLarge;
    return result;
}

#ifdef _WIN32
BoundedText ReadBoundedFile(const std::string& path) {
    const std::filesystem::path name = platform::Utf8Path(path);
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) return {{}, "cannot be read (it is a directory)"};
    std::ifstream file(name, std::ios::binary);
    if (!file) return {{}, std::string("cannot be read (") + std::strerror(errno) + ")"};
    return ReadBoundedStream(file);
}
#else
BoundedText ReadBoundedFile(const std::string& path) {
    constexpr int QuietMilliseconds = 10000;
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return {{}, std::string("cannot be read (") + std::strerror(errno) + ")"};
    BoundedText result;
    struct stat found {};
    if (::fstat(file, &found) != 0 || S_ISDIR(found.st_mode)) {
        ::close(file);
        return {{}, S_ISDIR(found.st_mode) ? "cannot be read (it is a directory)" : "cannot be read"};
    }
    char chunk[65536];
    // The loop condition keeps room at 1 or more, so a read of 0 can only mean the end of the
    // input. With InputFileLimit bytes held, room is 1 and one more byte ends the loop.
    while (result.text.size() <= InputFileLimit) {
        const std::size_t room = std::min(sizeof chunk, InputFileLimit + 1 - result.text.size());
        const ssize_t got = ::read(file, chunk, room);
        if (got > 0) {
            result.text.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        // An open writer has sent nothing yet. Each wait starts the 10 seconds afresh, so a slow
        // writer is cut off only after a full silence; the bytes read before that stay in text
        // beside the problem.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait{file, POLLIN, 0};
            const int ready = ::poll(&wait, 1, QuietMilliseconds);
            if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
            result.problem = "cannot be read (nothing came for 10 seconds)";
            break;
        }
        result.problem = std::string("cannot be read (") + std::strerror(errno) + ")";
        break;
    }
    ::close(file);
    if (result.text.size() > InputFileLimit) result.problem = TooLarge;
    return result;
}
#endif

// Parses only to see whether it throws, and drops the document. An empty result means no syntax
// error was found.
std::string JsonSyntaxProblem(const std::string& text) {
    try {
        [[maybe_unused]] const nlohmann::json document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return "not a JSON document (byte " + std::to_string(error.byte) + ")";
    } catch (const nlohmann::json::exception&) {
        // A number too large for any type is JSON all the same; the parser
        // of the file's format names its place.
    }
    return {};
}

}  // namespace qx::cli
