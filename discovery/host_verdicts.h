#pragma once
// For each feature of a bridge, whether the host shows it as the bridge's
// saved page has it: in effect, waiting for the next plug-in (the bridge
// presents what it was enumerated with, and the saved page is what it comes
// back with), without effect on this host, or not known. Pure: the saved
// flag byte and the host's facts in, the verdicts out.

#include <array>
#include <string>

#include "config/config_page.h"
#include "discovery/host_facts.h"

namespace qx::discovery::host {

enum class Verdict { InEffect, WaitingForPlugIn, WithoutEffect, Unknown };

struct FeatureVerdict {
    config::TFeatureFlags flag = 0;  // the feature's disable flag
    Verdict verdict = Verdict::Unknown;
    std::string why;   // one line, from the host's facts
    std::string hint;  // the host-side alternative, as text to give a user; empty: none
};

// One verdict per feature, in the order auto-power, u1u2, uasp, cdrom, ses.
std::array<FeatureVerdict, 5> JudgeFeatures(config::TFeatureFlags savedPage, const HostFacts& facts);

// "in effect", "waiting for the next plug-in", "without effect on this host", "not known".
const char* VerdictText(Verdict verdict);
// "in_effect", "waiting_for_plug_in", "without_effect", "unknown".
const char* VerdictJsonName(Verdict verdict);

}  // namespace qx::discovery::host
