#pragma once
// A process started with standard input, output or error closed would hand
// that number to the next file it opens (the trace, a backup), and what is
// meant for the stream would go into the file. Each closed one is therefore
// opened on /dev/null at the start, and the caller is told which were closed.

namespace qx::platform::linux_sg {

struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

ClosedStandardStreams GuardStandardStreams();

}  // namespace qx::platform::linux_sg
