/*
 * Feeds arbitrary bytes to the command-line parser as words and reports each broken promise as a
 * finding; an empty result means none was seen. RunCommandLine builds argv, parses it, then checks
 * by outcome. An invocation goes to InvocationProblems, exit 0 must have printed something, and
 * exit 2 must have left a message and, with --json, a document that JsonErrorProblems accepts. Any
 * other exit code is itself a finding.
 */
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line/options.h"
#include "fuzz/harnesses.h"

namespace qx::fuzz {
namespace {

constexpr std::size_t MaxWords = 32;

// Zero bytes separate words, so "a", 0, "b" gives two words and no input gives one empty word.
// Reading stops once a 33rd word has been started, and that word stays empty.
std::vector<std::string> Words(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size && words.size() <= MaxWords; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    return words;
}

Findings InvocationProblems(const cli::Invocation& invocation) {
    Findings findings;
    if (invocation.pageControl < 0 || invocation.pageControl > 3) findings.push_back("page control out of range");
    if (!invocation.stateFile.empty() && !invocation.simulate) findings.push_back("--state taken without --simulate");
    if (!invocation.scenarioFile.empty() && !invocation.simulate) findings.push_back("a scenario without --simulate");
    if (invocation.command == cli::Command::Set) {
        std::set<const cli::Feature*> named;
        for (const cli::FeatureChange& change : invocation.changes) named.insert(change.feature);
        // The set drops repeats: changes to features A, B and A leave 2 names against 3 changes.
        if (invocation.changes.empty() || named.size() != invocation.changes.size()) {
            findings.push_back("set taken without its changes, or with a feature named twice");
        }
    }
    return findings;
}

// With --json a usage error is one JSON document on standard output.
Findings JsonErrorProblems(const std::string& out) {
    try {
        const nlohmann::json document = nlohmann::json::parse(out);
        // A document that is not an object, or a status of the wrong type, makes value() throw,
        // which the handler below also turns into a finding.
        if (document.value("exit_status", -1) == 2 && document.contains("error")) return {};
        return {"the JSON document of a usage error lacks its exit status or error"};
    } catch (const nlohmann::json::exception& error) {
        return {std::string("a usage error with --json printed no JSON document: ") + error.what()};
    }
}

}  // namespace

Findings RunCommandLine(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = Words(data, size);
    words.insert(words.begin(), "qxbridge");
    std::vector<const char*> argv;
    // The pointers refer into words, which must not change from here until the parser is done.
    for (const std::string& word : words) argv.push_back(word.c_str());
    // Ends argv as main's argv ends; the count passed to the parser leaves it out.
    argv.push_back(nullptr);

    std::ostringstream out;
    std::ostringstream err;
    cli::ParsedCommandLine parsed;
    try {
        parsed = cli::ParseCommandLine(static_cast<int>(words.size()), argv.data(), out, err);
    } catch (const std::exception& error) {
        return {std::string("the parser let an exception escape: ") + error.what()};
    }
    if (parsed.invocation) return InvocationProblems(*parsed.invocation);
    if (parsed.exitCode == 0) {
        // With neither an invocation nor an error, the run must have been one that prints, such as
        // help or version.
        if (out.str().empty()) return {"exit 0 without an invocation, help or version"};
        return {};
    }
    if (parsed.exitCode != 2) return {"the parser ended with exit " + std::to_string(parsed.exitCode)};
    if (err.str().empty()) return {"a usage error without a message"};
    // After "--" every word is an argument, "--json" too.
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "--json") return JsonErrorProblems(out.str());
    }
    return {};
}

}  // namespace qx::fuzz
