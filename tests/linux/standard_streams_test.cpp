// A standard stream closed at the start is filled with the null device, so
// no file the run opens takes its number; where the null device cannot be
// opened the number stays free and the caller is told, to end the run
// before it opens anything. Each case closes standard output in a child.

#include "platform/linux/standard_streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace qx::platform::linux_sg {
namespace {

bool Open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(StandardStreams, AClosedOutputIsFilledWithTheNullDevice) {
    EXPECT_EXIT(
        {
            ::close(STDOUT_FILENO);
            const ClosedStandardStreams closed = GuardStandardStreams();
            std::exit(closed.output && !closed.input && closed.problem.empty() && Open(STDOUT_FILENO) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StandardStreams, WithoutANullDeviceTheNumberStaysFreeAndTheCallerIsTold) {
    EXPECT_EXIT(
        {
            ::close(STDOUT_FILENO);
            const ClosedStandardStreams closed = GuardStandardStreams("/nonexistent/null");
            const bool told = closed.problem ==
                              "standard output is closed, and /nonexistent/null cannot be opened in its place: No such "
                              "file or directory";
            std::exit(closed.output && told && !Open(STDOUT_FILENO) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx::platform::linux_sg
