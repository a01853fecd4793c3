/*
 * Adds the holders found by exclusive opens to a copy of discovery's reasons, unless `ports` is
 * null or the run is dry or reconnects.
 */
#include "cli/steps/write_in_use.h"

namespace qx::cli {

std::vector<std::string> InUseBeforeWrite(const ListedDevice& listed, const Invocation& invocation,
                                          PortSystem* ports) {
    std::vector<std::string> inUse = listed.inUse;
    if (ports == nullptr || invocation.dryRun || invocation.reconnect) return inUse;
    for (std::string& held : ports->ExclusiveHolds(listed.exclusiveOpenAsks)) inUse.push_back(std::move(held));
    return inUse;
}

}  // namespace qx::cli
