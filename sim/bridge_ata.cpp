// The bridge's ATA pass-through: the 0xDF family.

#include "sim/bridge.h"

namespace qx::sim {

Reply Bridge::AnswerAta(const Command&) { return Check(InvalidOpcode); }

}  // namespace qx::sim
