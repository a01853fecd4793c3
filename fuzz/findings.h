#pragma once
// What a fuzz target or the fault sweep found wrong in one run, one line per
// broken rule; empty when the run kept every rule. Crashes and undefined
// behaviour are the sanitizers' to find.

#include <string>
#include <vector>

namespace qx::fuzz {

using Findings = std::vector<std::string>;

inline void Append(Findings& findings, const Findings& more) { findings.insert(findings.end(), more.begin(), more.end()); }

}  // namespace qx::fuzz
