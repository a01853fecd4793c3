#pragma once
// A simulated PC from a scenario text, installed as the backend for one test.

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/hex_text.h"
#include "sim/sim_pc.h"

namespace qx::testing {

class SimulatedPc {
public:
    explicit SimulatedPc(const std::string& scenarioJson)
        : SimulatedPc(sim::ParseScenario(scenarioJson)) {}
    explicit SimulatedPc(sim::Scenario scenario)
        : pc_(std::make_unique<sim::SimPc>(std::move(scenario))), guard_(*pc_, *pc_) {}

    sim::SimPc& operator*() { return *pc_; }
    sim::SimPc* operator->() { return pc_.get(); }

    // The CDBs received, as upper-case hex text, in order.
    [[nodiscard]] std::vector<std::string> Cdbs() const {
        std::vector<std::string> cdbs;
        for (const auto& command : pc_->Log()) cdbs.push_back(Hex(command.cdb));
        return cdbs;
    }

    static std::string Hex(const sim::Bytes& bytes) { return platform::HexBytes(bytes.data(), bytes.size()); }

private:
    std::unique_ptr<sim::SimPc> pc_;
    platform::ScopedBackend guard_;
};

// A scenario with one bridge "b" behind the disk path `path`.
inline std::string OneBridgeScenario(const std::string& bridgeJson, const std::string& path = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}") {
    std::string escaped;
    for (char c : path) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"({"bridges": {"b": )" + bridgeJson + R"(}, "devices": [{"class": "disk", "path": ")" + escaped +
           R"(", "bridge": "b"}]})";
}

}  // namespace qx::testing
