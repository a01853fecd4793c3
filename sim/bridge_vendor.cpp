// The bridge's vendor commands: the 0xFF 0x04 family and the chip-ID query.

#include "sim/bridge.h"

namespace qx::sim {

Reply Bridge::AnswerVendor(const Command&) { return Check(InvalidOpcode); }

Reply Bridge::AnswerChipIdQuery(const Command&) { return Check(InvalidOpcode); }

}  // namespace qx::sim
