#pragma once
// Files the tool reads for its user (scenario, state, backup): read whole but
// never past a bound, and never waiting on a file that gives nothing, so a
// FIFO, /dev/zero or a huge file on standard input ends in words, not in a
// run that hangs or fills the memory.

#include <cstddef>
#include <istream>
#include <string>

namespace qx::cli {

// What the tool reads of one file: 1 MiB, far beyond any scenario, state or
// backup it writes.
inline constexpr std::size_t InputFileLimit = std::size_t{1} << 20;

struct BoundedText {
    std::string text;
    std::string problem;  // empty: `text` is the whole file
};

// Reads `path` whole, whatever kind of file it is (a directory is refused).
// The file is opened without waiting for a writer; a FIFO that gives nothing
// for 10 seconds, or is not at its end after 30, is given up, and so is any
// read once the run is asked to stop. More than InputFileLimit bytes is
// refused as "larger than 1 MiB".
BoundedText ReadBoundedFile(const std::string& path);
// The same of standard input, for as long as it takes (it is what the user
// gave), but no longer than until the run is asked to stop.
BoundedText ReadBoundedStandardInput();
// The same of a stream already open, for as long as it takes.
BoundedText ReadBoundedStream(std::istream& input);

// "not a JSON document (byte N)", N the byte where the syntax broke, when
// `text` is no JSON document; empty when it is one.
std::string JsonSyntaxProblem(const std::string& text);

}  // namespace qx::cli
