#pragma once
// Runs the built qxbridge as a process, as a user would, and collects what it
// printed and how it ended.

#include <string>
#include <vector>

namespace qx::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;                 // standard output, line ends as "\n"
    std::vector<std::string> outLines;
    std::vector<std::string> errLines;
};

// `arguments` go to the tool unchanged, one word each; standard input is
// `inputFile` when one is named.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& inputFile = "");

// A name no file has yet, in a scratch folder of this test run's own.
std::string ScratchFile(const std::string& stem);
// The lines of a text file, without line ends; empty when it cannot be read.
std::vector<std::string> ReadLines(const std::string& fileName);
// Writes `text` as the whole of the file, byte for byte.
void WriteText(const std::string& fileName, const std::string& text);
// Lines as one text, each ended by "\n", for messages.
std::string Joined(const std::vector<std::string>& lines);
// The scenario file of that name in tests/cli/scenarios.
std::string Scenario(const std::string& name);
// Sets the environment variable `name` to `value` (UTF-8) for the tool runs
// that follow; an empty value removes it.
void SetToolVariable(const std::string& name, const std::string& value);

// Whether `text` is the record folder's owner test refusing a folder the test
// made. Wine makes every folder owned by the user who runs it, so no folder a
// test makes is owned by the administrators there; a test that needs a
// trusted folder skips then (the access-list walk is tested on descriptors
// built for it).
inline bool RefusedForItsOwner(const std::string& text) {
    return text.find("not to the administrators, the system or TrustedInstaller") != std::string::npos;
}

}  // namespace qx::testing
