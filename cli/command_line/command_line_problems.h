#pragma once
// The command-line library's refusals, said in the tool's own words: its own
// phrases never reach the user.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace qx::cli {

// A word the parser left over: an unknown command (`command` null; the
// message lists `commands`), an option the command does not take, or a word
// too many. `afterSimulate`: the word came right after a bare --simulate, so
// it is most likely a scenario file meant for it.
std::string ExtraWordProblem(const CLI::App* command, const std::string& word, const std::string& commands,
                             bool afterSimulate);

// An argument after "--" (or one too many) that `command` has no place for.
std::string UnexpectedOperandProblem(const CLI::App& command, const std::string& word);

// Whether `word` follows a bare --simulate on the command line.
bool FollowsSimulate(int argc, const char* const* argv, const std::string& word);

// An option of `app` or its commands that takes a value but has none in
// `wordsInOrder`; empty when every one has its value.
std::string MissingValueProblem(const CLI::App& app, const std::vector<std::string>& wordsInOrder);

// Why the parser could not read `wordsInOrder`: a value given to a flag
// ("--json=maybe"), or, failing that, that the command line cannot be read.
std::string UnreadableProblem(const CLI::App& app, const std::vector<std::string>& wordsInOrder);

// An option that takes a value given an empty one ("--state=", "--wait ''")
// or given twice (a flag given twice is harmless and passes), among the
// words before "--"; empty when there is none.
std::string ValueProblem(const CLI::App& app, const std::vector<std::string>& optionWords);

}  // namespace qx::cli
