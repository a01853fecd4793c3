// The rights check on recorded /proc/<pid>/status texts: the effective
// capability set decides, not the user ID.

#include <gtest/gtest.h>

#include "platform/linux/process_rights.h"

namespace qx::platform::linux_sg {
namespace {

// Builds status texts around one capability mask and compares the answer of GrantsRawIo with the
// expected one for each. The Uid line stays at 1000 even in the root rows, so there only the
// separate flag says root. CapBnd always has bit 17 set, so reading that line instead would
// wrongly grant the row with no capability.
std::string Status(const std::string& capEff) {
    return "Name:\tqxbridge\nUmask:\t0022\nState:\tR (running)\nUid:\t1000\t1000\t1000\t1000\n"
           "CapInh:\t0000000000000000\nCapPrm:\t" + capEff + "\nCapEff:\t" + capEff +
           "\nCapBnd:\t000001ffffffffff\nCapAmb:\t0000000000000000\nNoNewPrivs:\t0\n";
}

TEST(ProcessRights, TheEffectiveCapabilitySetDecides) {
    struct Case {
        const char* name;
        std::string status;
        bool root;
        bool granted;
    };
    // CAP_SYS_RAWIO is bit 17, mask 0x20000. 0x50000 sets bits 16 and 18 around it, which catches
    // an off-by-one shift; 0xa80425fb has bit 18 set but 17 clear, so root is refused.
    const Case cases[] = {
        {"root with every capability", Status("000001ffffffffff"), true, true},
        {"a user given CAP_SYS_RAWIO alone", Status("0000000000020000"), false, true},
        {"a user with no capability", Status("0000000000000000"), false, false},
        {"a user with the neighbouring CAP_SYS_MODULE and CAP_SYS_CHROOT", Status("0000000000050000"), false, false},
        {"root in a container that drops CAP_SYS_RAWIO", Status("00000000a80425fb"), true, false},
        {"no CapEff line: root", "Name:\tqxbridge\nUid:\t0\t0\t0\t0\n", true, true},
        {"no CapEff line: a user", "Name:\tqxbridge\nUid:\t1000\t1000\t1000\t1000\n", false, false},
        {"a malformed CapEff line: a user", Status("zz"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrantsRawIo(c.status, c.root), c.granted);
    }
}

}  // namespace
}  // namespace qx::platform::linux_sg
