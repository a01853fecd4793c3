#pragma once
// What the host does with a bridge, as the tool shows it: the facts (info's
// host section, the `host` object of the JSON output) and, beside each of
// the five features of the saved page, its verdict.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/bridge/device_table.h"
#include "cli/output/report.h"
#include "config/config_page.h"
#include "discovery/host_facts.h"
#include "discovery/host_verdicts.h"

namespace qx::cli {

// The host section's lines: "driver: uas (interface protocol 0x62; the bridge offers UAS)", ...
std::vector<std::string> HostFactLines(const discovery::host::HostFacts& facts);

// The facts as the `host` object holds them.
nlohmann::json HostFactsJson(const discovery::host::HostFacts& facts);

// "uasp: waiting for the next plug-in: uas has the bridge: ..." and its hint on a line of its own.
std::vector<std::string> VerdictLines(const discovery::host::FeatureVerdict& verdict);

// The verdicts as an object by feature name, each {verdict, why, hint}.
nlohmann::json VerdictsJson(const std::array<discovery::host::FeatureVerdict, 5>& verdicts);

// Shows the host view of a listed device that has one: with `everyFact`
// (info) the host section and every feature's verdict, else (status) one line
// per feature not in effect. The verdicts go into the device object's `host`.
// Without the saved page the verdicts are left out, and said to be.
void ShowHostView(const ListedDevice& listed, const std::optional<config::TFeatureFlags>& savedPage, bool everyFact,
                  Report& report);

}  // namespace qx::cli
