/*
 * Words the messages for command lines that lack a value, give one twice, cannot be read or leave
 * words over. MissingValueProblem and ValueProblem return an empty text when they find nothing, so
 * they can run as checks. The searches work on the raw words and look options up by long name in
 * the list from EveryOption, which holds the program's own options first and then those of its
 * commands. Words from the user pass through EchoedArgument before they enter a message.
 */
#include "cli/command_line/command_line_problems.h"

#include <algorithm>
#include <map>

#include "cli/output/printable_text.h"

namespace qx::cli {
namespace {

std::vector<const CLI::Option*> EveryOption(const CLI::App& app) {
    std::vector<const CLI::Option*> options = app.get_options();
    // The empty filter makes get_subcommands return each declared command; without an argument it
    // would return just those already parsed, which is none before the parse.
    for (const CLI::App* command : app.get_subcommands({})) {
        for (const CLI::Option* option : command->get_options()) options.push_back(option);
    }
    return options;
}

}  // namespace

std::string ExtraWordProblem(const CLI::App* command, const std::string& given, const std::string& commands,
                             bool afterSimulate) {
    const std::string word = EchoedArgument(given);
    if (command == nullptr) {
        if (word.starts_with("-")) return "unknown option '" + word + "' (see qxbridge --help)";
        return "unknown command '" + word + "'; the commands are " + commands +
               (afterSimulate ? " (a scenario file goes with '=': --simulate=FILE)" : "");
    }
    const std::string name = command->get_name();
    if (word.starts_with("-")) {
        return "unknown option '" + word + "' for " + name + " (see qxbridge " + name + " --help)";
    }
    // Passes `given`, not `word`: UnexpectedOperandProblem echoes it itself, and an echoed text
    // would be converted twice.
    return UnexpectedOperandProblem(*command, given) +
           (afterSimulate ? "; a scenario file goes with '=': --simulate=FILE" : "");
}

std::string UnexpectedOperandProblem(const CLI::App& command, const std::string& word) {
    const std::string name = command.get_name();
    return "unexpected argument '" + EchoedArgument(word) + "' for " + name + " (see qxbridge " + name + " --help)";
}

bool FollowsSimulate(int argc, const char* const* argv, const std::string& word) {
    // Stops one short of the end, since argv[i + 1] is read. For `--simulate pc.json` and the word
    // pc.json the result is true at i = 1; `--simulate=pc.json` does not match.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--simulate" && argv[i + 1] == word) return true;
    }
    return false;
}

std::string MissingValueProblem(const CLI::App& app, const std::vector<std::string>& wordsInOrder) {
    const std::vector<const CLI::Option*> options = EveryOption(app);
    for (std::size_t i = 0; i < wordsInOrder.size() && wordsInOrder[i] != "--"; ++i) {
        for (const CLI::Option* option : options) {
            // A word without "--" looks up an empty name, and "--state=x" looks up "state=x";
            // neither names an option, so only the separated form gets past this test.
            if (option->get_positional() || option->get_expected_min() == 0 || !option->check_lname(
                    wordsInOrder[i].starts_with("--") ? wordsInOrder[i].substr(2) : std::string())) {
                continue;
            }
            // A next word with "--" counts as the next option, not as a value: `--state --json`
            // yields "--state needs a value: --state FILE". A single "-" passes, since --trace
            // takes it.
            if (i + 1 == wordsInOrder.size() || wordsInOrder[i + 1].starts_with("--")) {
                const std::string name = EchoedArgument(wordsInOrder[i]);
                return name + " needs a value: " + name + " " + option->get_type_name();
            }
        }
    }
    return "";
}

std::string UnreadableProblem(const CLI::App& app, const std::vector<std::string>& wordsInOrder) {
    for (const std::string& word : wordsInOrder) {
        if (word == "--") break;
        const std::size_t equals = word.find('=');
        if (!word.starts_with("--") || equals == std::string::npos) continue;
        for (const CLI::Option* option : EveryOption(app)) {
            // An expected maximum of 0 marks a flag. For "--json=maybe", equals is 6 and substr(2,
            // 4) gives "json".
            if (option->get_expected_max() == 0 && option->check_lname(word.substr(2, equals - 2))) {
                return "cannot read '" + EchoedArgument(word) + "': " + EchoedArgument(word.substr(0, equals)) +
                       " takes no value (see --help)";
            }
        }
    }
    return "cannot read the command line (see --help)";
}

std::string ValueProblem(const CLI::App& app, const std::vector<std::string>& optionWords) {
    const std::vector<const CLI::Option*> options = EveryOption(app);
    const auto valueOption = [&](const std::string& name) -> const CLI::Option* {
        for (const CLI::Option* option : options) {
            if (!option->get_positional() && option->get_expected_min() > 0 && option->check_lname(name)) return option;
        }
        return nullptr;
    };
    // Counts by long name, so `--state a --state=b` reaches 2 at the second one, whichever form is
    // used.
    std::map<std::string, int> given;
    for (std::size_t i = 0; i < optionWords.size(); ++i) {
        const std::string& word = optionWords[i];
        if (!word.starts_with("--")) continue;
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const CLI::Option* option = valueOption(name);
        if (option == nullptr) continue;
        // The value is joined by '=' or is the next word, which is then no option of its own.
        const bool joined = equals != std::string::npos;
        if (!joined && i + 1 == optionWords.size()) continue;  // the missing value is told elsewhere
        // Taking the next word advances i as well, so a value is not read as an option in the next
        // round.
        const std::string& value = joined ? word.substr(equals + 1) : optionWords[++i];
        const std::string shown = "--" + EchoedArgument(name);
        if (value.empty()) {
            return shown + " needs a value, not an empty one: " + shown + " " + option->get_type_name() +
                   " (see --help)";
        }
        // Which of two values was meant cannot be told: neither is taken.
        if (++given[name] > 1) return shown + " is given more than once (see --help)";
    }
    return "";
}

}  // namespace qx::cli
