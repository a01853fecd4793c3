#pragma once
// The help text in the tool's own words: each command's usage line shows
// its arguments as the docs write them, and each command's help lists the
// global options as well, since they go with every command.

#include <CLI/CLI.hpp>
#include <map>
#include <string>

namespace qx::cli {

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
