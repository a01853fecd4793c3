#include "cli/files/bounded_input.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <system_error>

#ifdef _WIN32
#include "platform/utf8_path.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/stop_requests.h"
#endif

namespace qx::cli {
namespace {

const char* const TooLarge = "larger than 1 MiB";

}  // namespace

BoundedText ReadBoundedStream(std::istream& input) {
    BoundedText result;
    result.text.resize(InputFileLimit + 1);
    input.read(result.text.data(), static_cast<std::streamsize>(result.text.size()));
    result.text.resize(static_cast<std::size_t>(input.gcount()));
    if (input.bad()) result.problem = "cannot be read";
    if (result.text.size() > InputFileLimit) result.problem = TooLarge;
    return result;
}

#ifdef _WIN32
BoundedText ReadBoundedStandardInput() { return ReadBoundedStream(std::cin); }

BoundedText ReadBoundedFile(const std::string& path) {
    const std::filesystem::path name = platform::Utf8Path(path);
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) return {{}, "cannot be read (it is a directory)"};
    std::ifstream file(name, std::ios::binary);
    if (!file) return {{}, std::string("cannot be read (") + std::strerror(errno) + ")"};
    return ReadBoundedStream(file);
}
#else
namespace {

// How long a file read by name may take: a FIFO's writer that goes quiet
// for 10 seconds is given up, and one that trickles is given 30 in all.
constexpr auto QuietLimit = std::chrono::seconds(10);
constexpr auto OverallLimit = std::chrono::seconds(30);
// A stop request cuts a wait short (poll ends with EINTR); one that came
// just before the wait began is seen at the latest after this long.
constexpr int WaitSliceMilliseconds = 100;

// Reads `file` to its end, or past the limit. `blocking`: a read could wait
// (standard input, shared with whoever started the tool, so never switched
// to non-blocking), so each read waits for bytes first. `timed`: the
// limits above hold. A stop request ends the read at once.
BoundedText ReadDescriptor(int file, bool blocking, bool timed) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastBytes = start;
    BoundedText result;
    char chunk[65536];
    bool wait = blocking;
    while (result.text.size() <= InputFileLimit) {
        if (platform::StopSignal() != 0) {
            result.problem = "cannot be read (the run was asked to stop)";
            break;
        }
        const Clock::time_point now = Clock::now();
        if (timed && now - lastBytes >= QuietLimit) {
            result.problem = "cannot be read (nothing came for 10 seconds)";
            break;
        }
        if (timed && now - start >= OverallLimit) {
            result.problem = "cannot be read (not at its end after 30 seconds)";
            break;
        }
        if (wait) {
            pollfd ready{file, POLLIN, 0};
            const int found = ::poll(&ready, 1, WaitSliceMilliseconds);
            if (found < 0 && errno != EINTR) {
                result.problem = std::string("cannot be read (") + std::strerror(errno) + ")";
                break;
            }
            if (found <= 0) continue;
        }
        const std::size_t room = std::min(sizeof chunk, InputFileLimit + 1 - result.text.size());
        const ssize_t got = ::read(file, chunk, room);
        if (got > 0) {
            result.text.append(chunk, static_cast<std::size_t>(got));
            lastBytes = Clock::now();
            wait = blocking;
            continue;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait = true;
            continue;
        }
        result.problem = std::string("cannot be read (") + std::strerror(errno) + ")";
        break;
    }
    if (result.text.size() > InputFileLimit) result.problem = TooLarge;
    return result;
}

}  // namespace

BoundedText ReadBoundedFile(const std::string& path) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return {{}, std::string("cannot be read (") + std::strerror(errno) + ")"};
    struct stat found {};
    if (::fstat(file, &found) != 0 || S_ISDIR(found.st_mode)) {
        ::close(file);
        return {{}, S_ISDIR(found.st_mode) ? "cannot be read (it is a directory)" : "cannot be read"};
    }
    BoundedText result = ReadDescriptor(file, false, true);
    ::close(file);
    return result;
}

BoundedText ReadBoundedStandardInput() { return ReadDescriptor(STDIN_FILENO, true, false); }
#endif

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
