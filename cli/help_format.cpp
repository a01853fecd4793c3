/*
 * Adapts CLI11's formatter so that a command's help shows the tool's argument words and its
 * parent's options. CLI11 calls the overrides; what they do not handle, such as the top-level
 * help, goes to the base class. The usage line and the argument list both get their words through
 * make_option_name, so they agree.
 */
#include "cli/help_format.h"

#include <sstream>

namespace qx::cli {

HelpFormat::HelpFormat(std::map<std::string, std::string> arguments) : arguments_(std::move(arguments)) {
    label("Positionals", "Arguments");
}

// Each argument brings its own leading space, so a command without positionals adds nothing after
// "[OPTIONS]".
std::string HelpFormat::ArgumentWords(const CLI::App* app) const {
    std::string words;
    for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        words += " " + make_option_name(option, true);
    }
    return words;
}

// A command's own name: `name` is the whole command line that asked for help.
std::string HelpFormat::make_usage(const CLI::App* app, std::string name) const {
    // The app without a parent is the tool itself. For a command "write" under "tool" whose
    // positional maps to "[DEVICE] FILE", the line below gives "Usage: tool [GLOBAL OPTIONS] write
    // [OPTIONS] [DEVICE] FILE".
    if (app->get_parent() == nullptr) return "Usage: " + name + " [OPTIONS] COMMAND [ARGUMENTS]\n";
    return "Usage: " + app->get_parent()->get_name() + " [GLOBAL OPTIONS] " + app->get_name() + " [OPTIONS]" +
           ArgumentWords(app) + "\n";
}

std::string HelpFormat::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    if (mode != CLI::AppFormatMode::Normal || app->get_parent() == nullptr) {
        return CLI::Formatter::make_help(app, name, mode);
    }
    // Options with an empty group are hidden by CLI11's convention and stay hidden here. --help is
    // left out because CLI11 passes the help flag on to subcommands, whose own options already
    // list it.
    const auto global = app->get_parent()->get_options([](const CLI::Option* option) {
        return !option->get_group().empty() && option->nonpositional() && option->get_name() != "--help";
    });
    std::ostringstream out;
    out << make_description(app) << make_usage(app, name) << make_positionals(app) << make_groups(app, mode)
        << make_group("Global options", false, global) << '\n'
        << make_footer(app);
    return out.str();
}

std::string HelpFormat::make_option_name(const CLI::Option* option, bool isPositional) const {
    if (isPositional) {
        const auto words = arguments_.find(option->get_name());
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
