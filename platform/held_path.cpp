/*
 * Pairs each Hold with one LetGo on the same channel and copied path.
 */
#include "platform/held_path.h"

#include "platform/backend.h"

namespace qx::platform {

HeldPath::HeldPath(const char* devicePath) : channel_(Channel()), path_(devicePath) { channel_.Hold(path_.c_str()); }

HeldPath::~HeldPath() { channel_.LetGo(path_.c_str()); }

}  // namespace qx::platform
