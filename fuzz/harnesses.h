#pragma once
// The fuzz targets' bodies. Each runs one input to the end and returns the
// rules it saw broken; the libFuzzer entry turns a finding into a crash, and
// the ordinary test build replays the kept inputs through the same bodies.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/findings.h"

namespace qx::fuzz {

// The bytes as a scenario file and as a --state file on the demo PC: each
// loads or fails with a message that names the JSON path; a state that does
// not load changes nothing; a scenario that loads is discovered and worked.
Findings RunScenarioFiles(const std::uint8_t* data, std::size_t size);
// A refresh, the selection, write and read-back of every entry and the
// closing step, on a PC whose every answer comes from the bytes.
Findings RunRandomReplyPc(const std::uint8_t* data, std::size_t size);
// The bytes as an argument vector (NUL-separated words): a parsed
// invocation, help or version (exit 0), or a usage error (exit 2).
Findings RunCommandLine(const std::uint8_t* data, std::size_t size);
// The window on a random-reply PC, worked by a sequence of user and system
// events taken from the bytes.
Findings RunWindowEvents(const std::uint8_t* data, std::size_t size);

struct Harness {
    std::string_view name;  // also the name of its corpus folders
    Findings (*run)(const std::uint8_t* data, std::size_t size);
};

inline constexpr Harness Harnesses[] = {
    {"scenario_files", RunScenarioFiles},
    {"random_reply_pc", RunRandomReplyPc},
    {"command_line", RunCommandLine},
    {"window_events", RunWindowEvents},
};

}  // namespace qx::fuzz
