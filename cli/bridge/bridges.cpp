/*
 * Sorts listed interfaces into bridges by comparing lower-cased instance IDs and interface
 * classes. One function tests whether given candidates form a single bridge and picks the
 * interface to use; the other splits the whole table into groups. Both refuse a second interface
 * of a class already in the group.
 */
#include "cli/bridge/bridges.h"

#include <algorithm>
#include <cctype>

namespace qx::cli {
namespace {

bool ClassTaken(const DeviceTable& devices, const std::vector<int>& group, int index) {
    return std::any_of(group.begin(), group.end(), [&](int member) {
        return devices.Listed(member).interfaceClass == devices.Listed(index).interfaceClass;
    });
}

}  // namespace

std::string BridgeId(const DeviceTable& devices, int index) {
    std::string id = devices.Listed(index).instanceId;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

std::optional<int> OneBridgeInterface(const DeviceTable& devices, const std::vector<int>& candidates) {
    if (candidates.empty()) return std::nullopt;
    const std::string id = BridgeId(devices, candidates.front());
    if (id.empty()) return std::nullopt;
    std::vector<int> seen;
    for (int index : candidates) {
        // An index given twice also yields none, since its class is then already taken by itself.
        if (BridgeId(devices, index) != id || ClassTaken(devices, seen, index)) return std::nullopt;
        seen.push_back(index);
    }
    return *std::min_element(candidates.begin(), candidates.end());
}

std::vector<std::vector<int>> BridgeGroups(const DeviceTable& devices) {
    std::vector<std::vector<int>> groups;
    for (int index = 0; index < devices.Count(); ++index) {
        const std::string id = BridgeId(devices, index);
        // Comparing with the first member is enough, as members join only on an equal ID. With
        // disk 0, disk 1 and CD-ROM 2 under one ID, the groups become {0, 2} and {1}.
        const auto joins = [&](const std::vector<int>& group) {
            return !id.empty() && BridgeId(devices, group.front()) == id && !ClassTaken(devices, group, index);
        };
        if (const auto group = std::find_if(groups.begin(), groups.end(), joins); group != groups.end()) {
            group->push_back(index);
        } else {
            groups.push_back({index});
        }
    }
    return groups;
}

}  // namespace qx::cli
