#pragma once
// The help text in the tool's own words: each command's usage line shows
// its arguments as the docs write them, and each command's help lists its
// own options and ends with one line that names the global ones, which
// `qxbridge --help` describes.

#include <CLI/CLI.hpp>
#include <map>
#include <string>

namespace qx::cli {

// `text` with every line longer than `columns` broken at spaces. A line
// continued keeps the column its text starts in: an option's description
// goes on under the description, a paragraph under its first word. A word
// longer than the line stays whole.
std::string WrapText(const std::string& text, int columns);

class HelpFormat : public CLI::Formatter {
public:
    // `arguments` maps a positional option's name to the words the usage
    // line and the argument list show for it ("[DEVICE] FILE").
    explicit HelpFormat(std::map<std::string, std::string> arguments);

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_option_name(const CLI::Option* option, bool isPositional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;

private:
    std::string ArgumentWords(const CLI::App* app) const;

    std::map<std::string, std::string> arguments_;
};

}  // namespace qx::cli
