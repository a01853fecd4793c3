/*
 * Turns the command line into an Invocation, or into an exit code when the run ends here with
 * help, the version or a usage error. ParseCommandLine registers options bound by reference to its
 * local variables, and one parse fills them. What the parser cannot decide is settled afterwards:
 * which word is the device, whether --state has its --simulate, and what the FEATURE words mean.
 * Errors go through UsageError, which writes them with a Report so that --json is honoured even
 * when parsing failed.
 */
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

// One text for the DEVICE of status, info and reset, also appended to the ARGUMENTS help of set,
// backup and restore, so that all commands describe device names alike.
constexpr const char* DeviceHelp =
    "the index that `list` prints, the device path, the instance ID or serial the list line shows, or a volume "
    "it holds (a drive letter E: on Windows; /dev/sdb, sdb or a partition /dev/sdb1 on Linux) (letter case "
    "ignored; name devices by serial in scripts); may be left out when exactly one device is listed";

// The first word of `set` names the device unless it is a FEATURE=on|off
// assignment; a device path holds no '='.
void SplitSetArguments(const std::vector<std::string>& words, Invocation& invocation,
                       std::vector<std::string>& assignments) {
    // "1 uasp=off" gives device "1" and one assignment; "uasp=off" alone leaves
    // `invocation.device` as it was. Only the first word can be the device: a later word without
    // '=' stays among the assignments.
    auto first = words.begin();
    if (first != words.end() && first->find('=') == std::string::npos) invocation.device = *first++;
    assignments.assign(first, words.end());
}

// Looks at the raw words, since a parse that failed may not have reached --json. The program name
// is skipped, so `argc` must be at least 1.
bool AskedForJson(int argc, const char* const* argv) {
    return std::any_of(argv + 1, argv + argc, [](const char* word) { return std::string(word) == "--json"; });
}

int UsageError(int argc, const char* const* argv, const std::string& message, std::ostream& out,
               std::ostream& err) {
    Report report(AskedForJson(argc, argv), out, err);
    // Null rather than a name: the command line was refused, so no command runs.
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
        case Command::Restore: return "restore";
        case Command::Reset: return "reset";
        case Command::Set: return "set";
    }
    // Reached only by a value that matches no case above.
    return "";
}

// The order matters: options are registered, the words parsed, the command's presence checked, and
// only then are the words that depend on the command sorted into `invocation`.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Invocation invocation;
    std::optional<std::string> scenario;
    std::vector<std::string> setWords;

    CLI::App app{"Lists the storage devices behind QX bridges and shows or changes the bridge's features.",
                 "qxbridge"};
    app.set_version_flag("--version", std::string("qxbridge ") + QX_VERSION);
    app.footer(
        "list, status and info never write to a device: status identifies the chip and reads the page only, unless "
        "--prepare-flash asks for the flash preparation; info sends read commands only. set, restore and reset check "
        "which features the firmware lets change (page control 1) before anything is written, write nothing when "
        "nothing would change, prepare the flash of chips 4 and 18, write on top of the current values, read the "
        "page back and, with the save-pages bit, check the saved values too. They refuse a device whose chip was "
        "not identified unless --force. --dry-run sends nothing beyond discovery, identification and page reads, "
        "and writes no file. When nothing would change, nothing is written and the run ends with 0.\n\n"
        "Each feature bit is a disable flag: the window's \"Enabled!!\" is the tool's \"off\".\n\n"
        "In scripts, name devices by the serial the list line shows: indexes change when devices come and go. "
        "A device named by serial, instance ID, path or volume is found from what the system lists, and only it "
        "is sent commands; an index, or no DEVICE, probes every device, since the index is a position in the "
        "whole list.\n\n"
        "A failure names the command that failed and how: the device could not be opened, the command timed out, "
        "or the device refused it, with its sense data in words.\n\n"
        "Exit status: 0 done; 1 a device command failed, the page read is "
        "malformed, or the page read back or saved differs from what was written; 2 usage, scenario or backup file "
        "error, a device name that fits several devices, an existing FILE, or, without --force, an unidentified "
        "chip, a feature the firmware does not let change or a backup of another device; 3 no such device, or "
        "none found.");
    // No command is let through here so that the check after the parse can answer with a message
    // that names the commands.
    app.require_subcommand(0, 1);
    // Lets global options follow the command, as in "status 1 --json". Subcommands inherit the
    // setting when they are added, so it has to come before them.
    app.fallthrough();
    // Filled only by the joined form, --simulate=FILE. The bare form never reaches the parser, and
    // `scenario` then stays empty.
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

    // These helpers give several commands the same option, bound to the same field. Sharing is
    // harmless because one run has one command.
    const auto addDryRun = [](CLI::App* command, Invocation& into, const char* what) {
        command->add_flag("--dry-run", into.dryRun, what);
    };
    const auto addNoSave = [](CLI::App* command, Invocation& into) {
        command->add_flag("--no-save", into.noSave, "write without the save-pages bit (the change lasts until power-off)");
    };
    // The one `force` field permits different things: backup may replace a file, set and reset may
    // write features marked unchangeable, restore may also take another device's backup. Each
    // command therefore passes its own help text.
    const auto addForce = [](CLI::App* command, Invocation& into, const char* what) {
        command->add_flag("--force", into.force, what);
    };
    constexpr const char* WriteForce =
        "write also features the firmware marks as unchangeable, and to a device whose chip was not identified";

    CLI::App* list = app.add_subcommand("list", "list the devices found");
    CLI::App* status =
        app.add_subcommand("status", "show the chip and the five features of a device; sends nothing that changes it");
    // A value outside 0 to 3 fails in the parser and ends as a usage error, so later code sees
    // only these four.
    status->add_option("--page-control", invocation.pageControl,
                       "page control of the page read: 0 current, 1 changeable, 2 default, 3 saved")
        ->check(CLI::Range(0, 3))
        ->type_name("N");
    status->add_flag("--prepare-flash", invocation.prepareFlash,
                     "also prepare the serial flash of chips 4 and 18 as selecting the device in the window does "
                     "(this writes to the bridge); without it status only reads");
    status->add_option("DEVICE", invocation.device, DeviceHelp);

    CLI::App* info = app.add_subcommand("info", "show everything a bridge says about itself; changes nothing");
    info->add_option("DEVICE", invocation.device, DeviceHelp);

    CLI::App* set = app.add_subcommand("set", "change features of a device, save them and check them");
    // Taken only to refuse it with a reason: a write builds on the current values.
    int setPageControl = 0;
    // An empty group name keeps the option out of the help. Its value is not used; the count after
    // the parse tells whether it was given.
    set->add_option("--page-control", setPageControl)->group("");
    // Takes the device and the assignments as one list, because the parser cannot tell an optional
    // leading DEVICE from a FEATURE word; SplitSetArguments does that later.
    set->add_option("ARGUMENTS", setWords, std::string("[DEVICE] FEATURE=on|off ...; DEVICE is ") + DeviceHelp +
                                               "; FEATURE is auto-power, u1u2, uasp, cdrom or ses")
        ->required();
    addDryRun(set, invocation, "send nothing that changes the device; print the MODE SELECT it would send");
    addNoSave(set, invocation);
    addForce(set, invocation, WriteForce);

    // Shared by backup and restore, of which at most one is parsed. It must outlive the parse, as
    // the options write into it by reference.
    std::vector<std::string> fileWords;
    const std::string fileArguments = std::string("[DEVICE] FILE; DEVICE is ") + DeviceHelp;
    CLI::App* backup = app.add_subcommand("backup", "write the device's identity and its page to a JSON file");
    // One word is FILE alone, two are DEVICE and FILE; none or three are refused by the parser.
    backup->add_option("ARGUMENTS", fileWords, fileArguments)->required()->expected(1, 2);
    addDryRun(backup, invocation, "write no file; print what it would hold");
    addForce(backup, invocation, "replace an existing FILE");

    CLI::App* restore = app.add_subcommand("restore", "write a backup's current flags back to its device and check them");
    restore->add_option("ARGUMENTS", fileWords, fileArguments)->required()->expected(1, 2);
    addDryRun(restore, invocation, "send nothing that changes the device; print the MODE SELECT it would send");
    addNoSave(restore, invocation);
    addForce(restore, invocation,
             "restore also a backup made from another device; write also features the firmware marks as "
             "unchangeable, and to a device whose chip was not identified");

    CLI::App* reset = app.add_subcommand("reset", "write the device's default page as its current page and check it");
    reset->add_option("DEVICE", invocation.device, DeviceHelp);
    addDryRun(reset, invocation, "send nothing that changes the device; print the MODE SELECT it would send");
    addNoSave(reset, invocation);
    addForce(reset, invocation, WriteForce);

    // FILE belongs to --simulate only when joined to it by '=': a bare
    // --simulate never takes the next word ("--simulate status 1" runs on
    // the demo PC), so it is taken out before the parser could give it one.
    std::vector<std::string> words;
    // Runs backwards because CLI11 takes a vector of words in reverse order, last word first:
    // "status 1" must arrive as {"1", "status"}. Index 0, the program name, is left out.
    for (int i = argc - 1; i > 0; --i) {
        const std::string word = argv[i];
        if (word == "--simulate" || word == "--simulate=") {
            invocation.simulate = true;
        } else {
            words.push_back(word);
        }
    }
    // The handlers go from special to general: help, version and extra-word exceptions all derive
    // from ParseError, which would catch them first if it stood above.
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp& help) {
        return {std::nullopt, app.exit(help, out, err)};
    } catch (const CLI::CallForVersion& version) {
        return {std::nullopt, app.exit(version, out, err)};
    } catch (const CLI::ExtrasError& error) {
        // After a bare --simulate, a file name written as the next word is left over as an extra,
        // as in "--simulate pc.json list"; the hint then shows the joined form. At this point
        // `simulate` is true only for the bare form.
        const char* hint = invocation.simulate ? " (a scenario file goes with '=': --simulate=FILE)" : " (see --help)";
        return {std::nullopt, UsageError(argc, argv, error.what() + std::string(hint), out, err)};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt, UsageError(argc, argv, std::string(error.what()) + " (see --help)", out, err)};
    }

    if (app.get_subcommands().empty()) {
        return {std::nullopt, UsageError(argc, argv, "no COMMAND given: list, status, info, set, backup, restore or reset (see --help)", out, err)};
    }
    // Joins the two spellings: the loop above noted the bare one, and the parser counted the one
    // with a file.
    invocation.simulate = invocation.simulate || app.count("--simulate") > 0;
    invocation.scenarioFile = scenario.value_or("");
    // Checked only after the line that joins both spellings; earlier, --simulate=FILE would not
    // count yet and --state would be refused.
    if (!invocation.stateFile.empty() && !invocation.simulate) {
        return {std::nullopt, UsageError(argc, argv, "--state goes with --simulate (see --help)", out, err)};
    }
    const std::pair<CLI::App*, Command> commands[] = {
        {list, Command::List},       {status, Command::Status},   {info, Command::Info},   {set, Command::Set},
        {backup, Command::Backup},   {restore, Command::Restore}, {reset, Command::Reset},
    };
    // Exactly one entry matches, since a missing command has already returned above.
    for (const auto& [parsed, command] : commands) {
        if (parsed->parsed()) invocation.command = command;
    }
    if (invocation.command == Command::Backup || invocation.command == Command::Restore) {
        // With a single word, front and back are the same FILE, so the device is taken only when
        // there are two.
        if (fileWords.size() == 2) invocation.device = fileWords.front();
        invocation.file = fileWords.back();
    }
    if (invocation.command == Command::Set) {
        // Tests the count and not the value, so even "--page-control 0" is refused.
        if (set->count("--page-control") > 0) {
            return {std::nullopt, UsageError(argc, argv,
                                             "set does not take --page-control: it always writes on top of the "
                                             "current values (page control 0)",
                                             out, err)};
        }
        std::vector<std::string> assignments;
        SplitSetArguments(setWords, invocation, assignments);
        // "set 1" ends here, its only word taken as the device. So does "set uasp", since a word
        // without '=' counts as a device name.
        if (assignments.empty()) {
            return {std::nullopt, UsageError(argc, argv, "set needs at least one FEATURE=on|off", out, err)};
        }
        std::string problem;
        auto changes = ParseFeatureChanges(assignments, problem);
        // No changes means a word was not understood; `problem` then carries the message for the
        // user.
        if (!changes) return {std::nullopt, UsageError(argc, argv, problem, out, err)};
        invocation.changes = std::move(*changes);
    }
    return {invocation, 0};
}

}  // namespace qx::cli
