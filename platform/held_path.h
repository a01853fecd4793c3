#pragma once
// One open of a device for a stretch of commands that must not be cut in
// two (a flash release to its put-back, a page write to its read-back, a
// vendor-mode entry to its last probe): another program that opens the device
// can then only fail before the stretch's first command, never between two of
// its commands.

#include <string>

#include "platform/command_channel.h"

namespace qx::platform {

// Holds `devicePath` on the current channel for the object's lifetime.
class HeldPath {
public:
    explicit HeldPath(const char* devicePath);
    ~HeldPath();
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;

private:
    CommandChannel& channel_;  // the one held on, whatever is installed meanwhile
    std::string path_;
};

}  // namespace qx::platform
