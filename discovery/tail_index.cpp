/*
 * Finds the highest-numbered node whose tail occurs in a path by sliding a hash window over the
 * path once for each tail length. The constructor groups the tails by length; LastMatch hashes a
 * window, tries the group's bitset, then its sorted tails, and compares characters last. A match
 * in one group raises the bar for the next, so the order of the groups does not affect the result.
 */
#include "discovery/tail_index.h"

#include <algorithm>
#include <cstring>

#include "discovery/pnp_nodes.h"

namespace qx::discovery {
namespace {

constexpr std::uint64_t Base = 0x100000001B3;

std::uint64_t Hash(const char* text, std::size_t length) {
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < length; ++i) hash = hash * Base + static_cast<unsigned char>(text[i]);
    return hash;
}

// The shift leaves 12 bits, 0 to 4095, which is the range of the seen bitset.
std::size_t FilterBit(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 52); }

}  // namespace

TailIndex::TailIndex(const TPnpNodeInfo* nodes, int count) : nodes_(nodes) {
    for (int node = 0; node < count; ++node) {
        const char* tail = nodes[node].InstanceTail;
        const std::size_t length = std::strlen(tail);
        if (length == 0) continue;
        auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.length == length; });
        if (group == groups_.end()) {
            group = groups_.insert(groups_.end(), Group{});
            group->length = length;
            // Multiplies length - 1 times: for a tail of 3 characters the weight is Base squared,
            // as Hash gives the first of three.
            for (std::size_t i = 1; i < length; ++i) group->leadingWeight *= Base;
        }
        const std::uint64_t hash = Hash(tail, length);
        group->seen.set(FilterBit(hash));
        group->tails.push_back({hash, node});
    }
    for (Group& group : groups_) std::sort(group.tails.begin(), group.tails.end());
}

int TailIndex::LastMatch(const char* path) const {
    const std::size_t pathLength = std::strlen(path);
    int best = -1;
    for (const Group& group : groups_) {
        const std::size_t length = group.length;
        // Besides being unable to match, a longer tail would make Hash read past the end of the
        // path.
        if (length > pathLength) continue;
        std::uint64_t hash = Hash(path, length);
        for (std::size_t start = 0;; ++start) {
            if (group.seen.test(FilterBit(hash))) {
                // Candidates of this hash, the latest node first.
                const auto first = std::lower_bound(group.tails.begin(), group.tails.end(), Tail{hash, -1});
                auto it = std::upper_bound(first, group.tails.end(), Tail{hash, INT32_MAX});
                // Nodes descend within one hash, so the walk stops at the first one not above
                // best.
                while (it != first && (--it)->node > best) {
                    if (std::memcmp(path + start, nodes_[it->node].InstanceTail, length) == 0) {
                        best = it->node;
                        break;
                    }
                }
            }
            if (start + length == pathLength) break;
            // For length 2 on "abc", 'a' * Base + 'b' loses 'a' * Base and becomes 'b' * Base +
            // 'c', just what Hash gives for "bc"; unsigned wraparound keeps this exact.
            hash = (hash - static_cast<unsigned char>(path[start]) * group.leadingWeight) * Base +
                   static_cast<unsigned char>(path[start + length]);
        }
    }
    return best;
}

}  // namespace qx::discovery
