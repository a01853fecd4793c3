#pragma once
// Which device node a device path belongs to: the last node, in walk order,
// whose instance tail occurs in the path.

#include <bitset>
#include <cstdint>
#include <vector>

namespace qx::discovery {

struct TPnpNodeInfo;

// Testing every node against every path grows with the product of devices
// and nodes. The index groups the tails by length and keys them by a rolling
// hash, so a path is read once per distinct tail length; a candidate counts
// only when its characters match, which gives the same answer as testing
// each node in turn.
class TailIndex {
public:
    // `nodes` must outlive the index. Empty tails are not indexed.
    TailIndex(const TPnpNodeInfo* nodes, int count);

    // Index of the last node whose tail occurs in `path` (case-sensitive), or -1.
    [[nodiscard]] int LastMatch(const char* path) const;

private:
    struct Tail {
        std::uint64_t hash;
        int node;
        friend bool operator<(const Tail& a, const Tail& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.node < b.node;
        }
    };
    struct Group {
        std::size_t length = 0;
        std::uint64_t leadingWeight = 1;  // weight of a window's first character
        std::bitset<4096> seen;           // top 12 bits of each tail's hash
        std::vector<Tail> tails;          // sorted
    };

    const TPnpNodeInfo* nodes_;
    std::vector<Group> groups_;
};

}  // namespace qx::discovery
