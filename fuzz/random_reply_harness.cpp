#include "fuzz/device_workout.h"
#include "fuzz/harnesses.h"
#include "fuzz/random_reply_pc.h"

namespace qx::fuzz {

Findings RunRandomReplyPc(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    RandomReplyPc pc(input);
    return DiscoverAndWorkOut(pc, pc);
}

}  // namespace qx::fuzz
