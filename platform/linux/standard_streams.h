#pragma once
// A process started with standard input, output or error closed would hand
// that number to the next file it opens (the trace, a backup), and what is
// meant for the stream would go into the file. Each closed one is therefore
// opened on /dev/null at the start, and the caller is told which were closed.
// Where /dev/null cannot be opened the number stays free, and the caller must
// end the run before it opens anything else.

#include <string>

namespace qx::platform::linux_sg {

struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
    // Why a closed one could not be filled, in words; empty when each was.
    std::string problem;
};

// `nullDevice` is what fills them; a test names one that cannot be opened.
ClosedStandardStreams GuardStandardStreams(const char* nullDevice = "/dev/null");

}  // namespace qx::platform::linux_sg
