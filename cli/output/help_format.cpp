/*
 * Adapts CLI11's help formatter to the tool's wording and wraps finished text to a width. CLI11
 * calls the overrides: make_help assembles a command's page from the usage line, arguments and
 * options, and make_option_name swaps in the words from arguments_ for positionals. WrapText
 * stands apart and works on any text, line by line.
 */
#include "cli/output/help_format.h"

#include <sstream>

namespace qx::cli {

HelpFormat::HelpFormat(std::map<std::string, std::string> arguments) : arguments_(std::move(arguments)) {
    label("Positionals", "Arguments");
}

std::string HelpFormat::ArgumentWords(const CLI::App* app) const {
    std::string words;
    for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        words += " " + make_option_name(option, true);
    }
    return words;
}

// A command's own name: `name` is the whole command line that asked for help.
std::string HelpFormat::make_usage(const CLI::App* app, std::string name) const {
    if (app->get_parent() == nullptr) return "Usage: " + name + " [OPTIONS] COMMAND [ARGUMENTS]\n";
    return "Usage: " + app->get_parent()->get_name() + " [GLOBAL OPTIONS] " + app->get_name() + " [OPTIONS]" +
           ArgumentWords(app) + "\n";
}

std::string HelpFormat::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    // The top-level help and the other modes keep CLI11's own layout.
    if (mode != CLI::AppFormatMode::Normal || app->get_parent() == nullptr) {
        return CLI::Formatter::make_help(app, name, mode);
    }
    const auto global = app->get_parent()->get_options([](const CLI::Option* option) {
        // An empty group is how CLI11 hides an option, so hidden ones are not named; --help is
        // left out since each command has its own.
        return !option->get_group().empty() && option->nonpositional() && option->get_name() != "--help";
    });
    std::string names;
    for (const CLI::Option* option : global) {
        const std::vector<std::string>& longNames = option->get_lnames();
        if (!longNames.empty()) names += (names.empty() ? "--" : ", --") + longNames.front();
    }
    std::string text = make_description(app) + make_usage(app, name) + make_positionals(app) + make_groups(app, mode);
    // Trims the trailing newlines so that exactly one blank line precedes the closing sentence.
    text.erase(text.find_last_not_of('\n') + 1);
    return text + "\n\nGlobal options (" + names + ") go with every command: see qxbridge --help\n";
}

namespace {

std::size_t LeadingSpaces(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

// Where an option's description starts: after the first run of two or more
// spaces that follows the option's name; the line's own indentation when it
// has none.
std::size_t ContinuationColumn(const std::string& line, std::size_t columns) {
    // For "  --force  Write anyway" the lead is 2, the gap starts at 9 and the description at 11,
    // so with 80 columns continued lines start at column 11.
    const std::size_t lead = LeadingSpaces(line);
    const std::size_t gap = line.find("  ", lead);
    if (gap == std::string::npos) return lead;
    const std::size_t text = line.find_first_not_of(' ', gap);
    // A description column past half the line would leave it too narrow.
    return text == std::string::npos || text > columns / 2 ? lead : text;
}

std::string WrapLine(const std::string& line, std::size_t columns) {
    if (line.size() <= columns) return line + "\n";
    const std::size_t indent = ContinuationColumn(line, columns);
    std::string wrapped;
    std::string rest = line;
    std::size_t keep = LeadingSpaces(line);
    while (rest.size() > columns) {
        // A space at index `columns` itself is allowed, as the part before it then fills the line
        // exactly.
        std::size_t cut = rest.rfind(' ', columns);
        // When the first word after the indentation is too long, the last space found lies in the
        // indentation. Cutting there would give a blank line, so the search goes right, to the end
        // of that word.
        if (cut == std::string::npos || cut <= keep) cut = rest.find(' ', columns);
        if (cut == std::string::npos) break;
        std::string head = rest.substr(0, cut);
        head.erase(head.find_last_not_of(' ') + 1);
        wrapped += head + "\n";
        const std::size_t next = rest.find_first_not_of(' ', cut);
        // Only spaces were left, and they are dropped.
        if (next == std::string::npos) return wrapped;
        rest = std::string(indent, ' ') + rest.substr(next);
        // From the second piece on, the indentation is the one just added, not the line's original
        // one.
        keep = indent;
    }
    return wrapped + rest + "\n";
}

}  // namespace

std::string WrapText(const std::string& text, int columns) {
    std::string wrapped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) wrapped += WrapLine(line, static_cast<std::size_t>(columns));
    return wrapped;
}

std::string HelpFormat::make_option_name(const CLI::Option* option, bool isPositional) const {
    if (isPositional) {
        const auto words = arguments_.find(option->get_name());
        // A positional missing from the map falls through to CLI11's own name for it.
        if (words != arguments_.end()) return words->second;
    }
    return CLI::Formatter::make_option_name(option, isPositional);
}

// A positional's type and count are said by its words; an option's type
// name stays.
std::string HelpFormat::make_option_opts(const CLI::Option* option) const {
    if (option->get_positional()) return "";
    return CLI::Formatter::make_option_opts(option);
}

}  // namespace qx::cli
