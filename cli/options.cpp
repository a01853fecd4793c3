#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "cli/exit_status.h"
#include "cli/report.h"

#ifndef QX_VERSION
#error "QX_VERSION must name the program's version"
#endif

namespace qx::cli {
namespace {

constexpr const char* DeviceHelp = "the index that `list` prints (default 0) or a device path";

// The first word of `set` names the device unless it is a FEATURE=on|off
// assignment; a device path holds no '='.
void SplitSetArguments(const std::vector<std::string>& words, Invocation& invocation,
                       std::vector<std::string>& assignments) {
    auto first = words.begin();
    if (first != words.end() && first->find('=') == std::string::npos) invocation.device = *first++;
    assignments.assign(first, words.end());
}

bool AskedForJson(int argc, const char* const* argv) {
    return std::any_of(argv + 1, argv + argc, [](const char* word) { return std::string(word) == "--json"; });
}

int UsageError(int argc, const char* const* argv, const std::string& message, std::ostream& out,
               std::ostream& err) {
    Report report(AskedForJson(argc, argv), out, err);
    report.Document()["command"] = nullptr;
    return report.Finish(report.Fail(ExitStatus::Usage, message));
}

}  // namespace

const char* CommandName(Command command) {
    switch (command) {
        case Command::List: return "list";
        case Command::Status: return "status";
        case Command::Info: return "info";
        case Command::Backup: return "backup";
        case Command::Set: return "set";
    }
    return "";
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Invocation invocation;
    std::optional<std::string> scenario;
    std::vector<std::string> setWords;

    CLI::App app{"Lists the storage devices behind QX bridges and shows or changes the bridge's features.",
                 "qxbridge"};
    app.set_version_flag("--version", std::string("qxbridge ") + QX_VERSION);
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.add_option("--simulate", scenario,
                   "run on the simulated PC of the scenario FILE, or on the built-in demo PC without FILE")
        ->type_name("[=FILE]");
    app.add_option("--state", invocation.stateFile,
                   "with --simulate: keep the simulated bridges' configuration pages in FILE between runs "
                   "(read when it exists, written at the end)")
        ->type_name("FILE");
    app.add_option("--trace", invocation.traceFile, "write every command sent to FILE ('-': standard error)")
        ->type_name("FILE");
    app.add_flag("--json", invocation.json, "print one JSON document on standard output");

    CLI::App* list = app.add_subcommand("list", "list the devices found");
    CLI::App* status = app.add_subcommand("status", "show the chip and the five features of a device");
    CLI::App* info = app.add_subcommand("info", "show everything a bridge says about itself; changes nothing");
    info->add_option("DEVICE", invocation.device, DeviceHelp);
    CLI::App* set = app.add_subcommand("set", "change features of a device, save them and check them");
    std::vector<std::string> backupWords;
    CLI::App* backup = app.add_subcommand("backup", "write the device's identity and its page to a JSON file");
    backup->add_option("ARGUMENTS", backupWords, std::string("[DEVICE] FILE; DEVICE is ") + DeviceHelp)
        ->required()
        ->expected(1, 2);
    backup->add_flag("--dry-run", invocation.dryRun, "write no file; print what it would hold");
    backup->add_flag("--force", invocation.force, "replace an existing FILE");
    for (CLI::App* withDevice : {status, set}) {
        withDevice->add_option("--page-control", invocation.pageControl,
                               "page control of the first page read: 0 current, 1 changeable, 2 default, 3 saved")
            ->check(CLI::Range(0, 3))
            ->type_name("N");
    }
    status->add_option("DEVICE", invocation.device, DeviceHelp);
    set->add_option("ARGUMENTS", setWords, std::string("[DEVICE] FEATURE=on|off ...; DEVICE is ") + DeviceHelp +
                                               "; FEATURE is auto-power, u1u2, uasp, cdrom or ses")
        ->required();
    set->add_flag("--dry-run", invocation.dryRun,
                  "send nothing that changes the device; print the MODE SELECT it would send");
    set->add_flag("--no-save", invocation.noSave, "write without the save-pages bit");

    // FILE belongs to --simulate only when joined to it by '=': a bare
    // --simulate never takes the next word ("--simulate status 1" runs on
    // the demo PC), so it is taken out before the parser could give it one.
    std::vector<std::string> words;
    for (int i = argc - 1; i > 0; --i) {
        const std::string word = argv[i];
        if (word == "--simulate" || word == "--simulate=") {
            invocation.simulate = true;
        } else {
            words.push_back(word);
        }
    }
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp& help) {
        return {std::nullopt, app.exit(help, out, err)};
    } catch (const CLI::CallForVersion& version) {
        return {std::nullopt, app.exit(version, out, err)};
    } catch (const CLI::ExtrasError& error) {
        const char* hint = invocation.simulate ? " (a scenario file goes with '=': --simulate=FILE)" : " (see --help)";
        return {std::nullopt, UsageError(argc, argv, error.what() + std::string(hint), out, err)};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt, UsageError(argc, argv, std::string(error.what()) + " (see --help)", out, err)};
    }

    if (app.get_subcommands().empty()) {
        return {std::nullopt, UsageError(argc, argv, "no COMMAND given: list, status, info, set or backup (see --help)", out, err)};
    }
    invocation.simulate = invocation.simulate || app.count("--simulate") > 0;
    invocation.scenarioFile = scenario.value_or("");
    if (!invocation.stateFile.empty() && !invocation.simulate) {
        return {std::nullopt, UsageError(argc, argv, "--state goes with --simulate (see --help)", out, err)};
    }
    invocation.command = list->parsed()     ? Command::List
                         : status->parsed() ? Command::Status
                         : info->parsed()   ? Command::Info
                         : backup->parsed() ? Command::Backup
                                            : Command::Set;
    if (invocation.command == Command::Backup) {
        if (backupWords.size() == 2) invocation.device = backupWords.front();
        invocation.file = backupWords.back();
    }
    if (invocation.command == Command::Set) {
        std::vector<std::string> assignments;
        SplitSetArguments(setWords, invocation, assignments);
        if (assignments.empty()) {
            return {std::nullopt, UsageError(argc, argv, "set needs at least one FEATURE=on|off", out, err)};
        }
        std::string problem;
        auto changes = ParseFeatureChanges(assignments, problem);
        if (!changes) return {std::nullopt, UsageError(argc, argv, problem, out, err)};
        invocation.changes = std::move(*changes);
    }
    return {invocation, 0};
}

}  // namespace qx::cli
