// libFuzzer's entry for one target, chosen by QX_FUZZ_TARGET at build time.
// A broken rule aborts, so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "fuzz/harnesses.h"
#include "fuzz/random_reply_pc.h"

namespace {

const qx::fuzz::Harness& Chosen() {
    for (const qx::fuzz::Harness& harness : qx::fuzz::Harnesses) {
        if (harness.name == QX_FUZZ_TARGET) return harness;
    }
    throw std::logic_error("no fuzz target " QX_FUZZ_TARGET);
}

void ReportDeviceReplies() {
    if (const std::uint64_t replies = qx::fuzz::TotalDeviceReplies(); replies > 0) {
        std::fprintf(stderr, "device replies given: %llu\n", static_cast<unsigned long long>(replies));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(ReportDeviceReplies);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qx::fuzz::Harness& harness = Chosen();
    const qx::fuzz::Findings findings = harness.run(data, size);
    if (findings.empty()) return 0;
    for (const std::string& finding : findings) std::fprintf(stderr, "broken rule: %s\n", finding.c_str());
    std::abort();
}
