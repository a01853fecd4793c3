#pragma once
// The Windows-system seam as the core meets it on Linux. Discovery there
// reads sysfs instead, so every Windows-shaped query finds nothing, as on the
// null backend; what the core needs on every system is real: sleeping (the
// flash status polls) and whether the process has the rights the commands
// need.

#include <time.h>

#include <cerrno>

#include "platform/linux/process_rights.h"
#include "platform/null_backend.h"

namespace qx::platform::linux_sg {

class LinuxSystem final : public NullSystem {
public:
    void SleepFor(std::uint32_t milliseconds) override {
        timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        // A signal cuts the sleep short; the rest is slept all the same.
        while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
        }
    }
    bool IsProcessElevated() override { return ProcessGrantsRawIo(); }
};

}  // namespace qx::platform::linux_sg
