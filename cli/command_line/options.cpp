/*
 * Turns argv into an Invocation, or into an exit code once help, version or a refusal has been
 * printed. ParseCommandLine declares the options with CLI11, then rewrites the raw words before
 * parsing: bare --simulate is taken out, `help` becomes --help, and the words after "--" are set
 * aside as operands. What remains is checked for missing, empty and repeated values and parsed;
 * then leftovers, operands and combinations of options are checked. The steps build on each other
 * and must keep this order. Refusals go through UsageError, which reads argv itself because no
 * finished Invocation exists yet.
 */
#include "cli/command_line/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <ostream>

#include "cli/output/exit_status.h"
#include "cli/command_line/command_line_problems.h"
#include "cli/command_line/build_facts.h"
#include "cli/output/help_format.h"
#include "cli/output/printable_text.h"
#include "cli/output/terminal_width.h"
#include "cli/output/report.h"

#ifndef QX_VERSION
#error "QX_VERSION must name the program's version"
#endif

namespace qx::cli {
namespace {

// Shown whole as the help of DEVICE and also joined after "DEVICE is " in the help of get, set,
// backup and restore, so it starts in lower case and ends without a full stop.
constexpr const char* DeviceHelp =
    "the index that `list` prints, the device path, the instance ID or serial the list line shows, or a volume "
    "it holds (a drive letter E: on Windows); on Linux any path of the device (/dev/sdb, sdb, a partition "
    "/dev/sdb1, /dev/sg2, /dev/disk/by-id/..., a link), case as the file system has it (letter case ignored "
    "otherwise; name devices by serial in scripts); may be left out when exactly one device is listed";

// The first word of `set` names the device unless it is a FEATURE=on|off
// assignment; a device path holds no '='.
void SplitSetArguments(const std::vector<std::string>& words, Invocation& invocation,
                       std::vector<std::string>& assignments) {
    // {"1", "uasp=off"} gives device 1 and one assignment; {"uasp=off"} leaves the device as it
    // was. A lone word without '=' becomes the device and leaves no assignments, which
    // ParseCommandLine refuses.
    auto first = words.begin();
    if (first != words.end() && first->find('=') == std::string::npos) invocation.device = *first++;
    assignments.assign(first, words.end());
}

// The words before "--", which ends the options: after it every word is an argument.
std::vector<std::string> OptionWords(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) words.emplace_back(argv[i]);
    return words;
}

// Compares whole words of raw argv, so the answer is there before parsing and also when the parser
// broke off with an exception. Words after "--" do not count.
bool AskedFor(int argc, const char* const* argv, std::initializer_list<const char*> names) {
    const std::vector<std::string> words = OptionWords(argc, argv);
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return std::any_of(names.begin(), names.end(), [&](const char* name) { return word == name; });
    });
}

bool AskedForJson(int argc, const char* const* argv) { return AskedFor(argc, argv, {"--json"}); }

// Decides the order of names in messages and which words count as commands in CommandWordOf and
// AskForHelpOfCommand. A new command needs an entry here, a case in CommandName, and a subcommand
// with a row in the table of ParseCommandLine.
constexpr Command AllCommands[] = {Command::List,    Command::Status,   Command::Get,       Command::Info,
                                   Command::Set,     Command::Backup,   Command::Restore,   Command::Reset,
                                   Command::Features, Command::PutBack, Command::Reconnect};

// The command a line that could not be read was meant for, so a script can
// tell whose usage failed: the first word that is a command's name; "" for none.
std::string CommandWordOf(int argc, const char* const* argv) {
    // Goes past "--" as well, since the command may be the first word after it.
    for (int i = 1; i < argc; ++i) {
        for (const Command command : AllCommands) {
            if (std::string(argv[i]) == CommandName(command)) return argv[i];
        }
    }
    return "";
}

// Reports a refused line and returns its exit code. It makes a Report of its own because refusals
// can come before any Invocation is complete; raw argv decides between text and JSON and supplies
// the command's name.
int UsageError(int argc, const char* const* argv, const std::string& message, std::ostream& out,
               std::ostream& err) {
    Report report(AskedForJson(argc, argv), out, err);
    report.Document()["command"] = CommandWordOf(argc, argv);
    return report.Finish(report.Fail(ExitStatus::Usage, message));
}

std::string CommandList() {
    std::string list;
    for (const Command command : AllCommands) list += std::string(list.empty() ? "" : ", ") + CommandName(command);
    return list;
}

// The positional options' names, and the words help shows for them.
constexpr const char* DeviceWord = "DEVICE";
// get, set, backup and restore collect their arguments in one list, because the optional DEVICE
// comes first: only the words themselves, or how many there are, show whether it was given.
constexpr const char* GetWords = "GET_WORDS";
constexpr const char* SetWords = "SET_WORDS";
constexpr const char* FileWords = "FILE_WORDS";

// `help [COMMAND]` is `[COMMAND] --help`: rewrites `words` so. The first
// argument is the command word unless an option's value comes first. None,
// or the problem with the words after `help`.
std::optional<std::string> AskForHelpOfCommand(std::vector<std::string>& words) {
    std::size_t at = 0;
    // Looks past leading options for the command word. --state and --trace own the word after
    // them, so `--state help status` does not take a file named help for the command; bare
    // --simulate is already gone from the words.
    while (at < words.size() && words[at].starts_with("-") && words[at] != "--") {
        const bool takesValue = (words[at] == "--state" || words[at] == "--trace");
        at += takesValue ? 2 : 1;
    }
    // The step of 2 can carry `at` past the end when --state is the last word, so the size is
    // tested first; MissingValueProblem reports that line later.
    if (at >= words.size() || words[at] != "help") return std::nullopt;
    // Once `help` is erased, words[at] is the word after it: {"help", "set"} becomes {"set"} and,
    // at the end, {"set", "--help"}.
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
    // No command follows: `help` turns into --help, and `help --json` into `--help --json`.
    if (at >= words.size() || words[at].starts_with("-")) {
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), "--help");
        return std::nullopt;
    }
    // Refers into words, so it is not to be used after the insert below, which may reallocate the
    // vector.
    const std::string& command = words[at];
    const bool known = std::any_of(AllCommands, AllCommands + std::size(AllCommands),
                                   [&](Command each) { return command == CommandName(each); });
    if (!known) {
        return "unknown command '" + EchoedArgument(command) + "' for help; the commands are " + CommandList();
    }
    if (at + 1 < words.size() && !words[at + 1].starts_with("-")) {
        return "help takes one COMMAND, not '" + EchoedArgument(words[at + 1]) + "'";
    }
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, "--help");
    return std::nullopt;
}

// Whether the words before "--" hold the command: a word that is neither an
// option nor an option's value.
bool NamesCommand(const CLI::App& app, const std::vector<std::string>& optionWords) {
    for (std::size_t i = 0; i < optionWords.size(); ++i) {
        const std::string& word = optionWords[i];
        if (!word.starts_with("-") || word == "-") return true;
        if (!word.starts_with("--") || word.find('=') != std::string::npos) continue;
        const CLI::Option* option = app.get_option_no_throw(word);
        // Steps over the value: {"--state", "f.json"} names no command, {"--state", "f.json",
        // "get"} does. Flags and joined values own no further word, and an option the program
        // itself does not know steps over nothing.
        if (option != nullptr && option->get_expected_min() > 0) ++i;
    }
    return false;
}

std::optional<int> PageControlOf(const std::string& word) {
    // Takes exactly one character, so "01", "+1" and an empty word give none; '2' - '0' is 2.
    if (word.size() == 1 && word[0] >= '0' && word[0] <= '3') return word[0] - '0';
    return std::nullopt;
}

// --wait's SECONDS: 1 to 600, in digits alone.
std::optional<unsigned> WaitSecondsOf(const std::string& text) {
    constexpr unsigned Most = 600;
    // Three digits at most keep stoul from failing or overflowing: "999" gets through here and is
    // refused by the range test, while "007" counts as 7.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto seconds = static_cast<unsigned>(std::stoul(text));
    if (seconds < 1 || seconds > Most) return std::nullopt;
    return seconds;
}

}  // namespace

// These names must equal those given to add_subcommand: `help` checks its word against them and
// then hands it to the parser. The switch has no default, so a compiler can warn about an
// enumerator without a case; the last return serves values outside the enumeration.
const char* CommandName(Command command) {
    switch (command) {
        case Command::List: return "list";
        case Command::Status: return "status";
        case Command::Get: return "get";
        case Command::Info: return "info";
        case Command::Backup: return "backup";
        case Command::Restore: return "restore";
        case Command::Reset: return "reset";
        case Command::PutBack: return "put-back";
        case Command::Reconnect: return "reconnect";
        case Command::Set: return "set";
        case Command::Features: return "features";
    }
    return "";
}

// Returns the Invocation with 0, or no Invocation with the exit code to end with; in that case the
// text has already been written. Help and version also give 0, so the code alone does not tell
// whether there is something to run.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // CLI11 keeps references to these variables and to the ones declared further down, and fills
    // them during the parse. They have to stay in place until app.parse has returned.
    Invocation invocation;
    std::optional<std::string> scenario;
    std::vector<std::string> setWords;

    CLI::App app{"Lists the storage devices behind QX bridges and shows or changes the bridge's features.",
                 "qxbridge"};
    app.formatter(std::make_shared<HelpFormat>(std::map<std::string, std::string>{
        {DeviceWord, "[DEVICE]"}, {GetWords, "[DEVICE] FEATURE ..."}, {SetWords, "[DEVICE] FEATURE=on|off ..."}, {FileWords, "[DEVICE] FILE"}}));
    const std::string version = std::string("qxbridge ") + QX_VERSION;
    app.set_version_flag("-V,--version", version);
    // This text describes in words what other code does, such as time-outs, exit codes and the
    // lock file. Nothing ties it to that code, so a change there has to be made here by hand.
    app.footer(
        "list, status, get and info never write to a device: status and get identify the chip and read the page only (status "
        "prepares the flash only when --prepare-flash asks); info sends read commands only. set, restore and reset check "
        "which features the firmware lets change (page control 1) before anything is written, write nothing when "
        "nothing would change, prepare the flash of chips 4 and 18, write on top of the current values, read the "
        "page back and, with the save-pages bit, check the saved values too. They refuse a device whose chip was "
        "not identified unless --force or --force-unidentified: each check has an option of its own that passes "
        "over it alone (--help of the command), --force passes over all of them, and each check passed over is "
        "told as \"forced: ...\". --dry-run sends nothing beyond discovery, identification and page reads, "
        "writes no file, and meets every refusal the run would meet. When nothing would change, nothing is written and the run ends with 0.\n\n"
        "Discovery asks every candidate: INQUIRY and the vendor chip-ID query to every disk it looks at, the "
        "vendor-mode entry, the pass-through probe or READ TOC and the port probe to every USB CD-ROM. A command "
        "gets 10 seconds to answer; the command after a time-out is still sent, and after two time-outs in a row "
        "nothing more is sent to that device in that run. On Linux the "
        "commands need CAP_SYS_RAWIO (root has it) and read/write access to the /dev/sg nodes.\n\n"
        "On Linux a device in use (a block device or partition mounted, held by device-mapper or md, or used as "
        "swap) is shown with the reasons, on Windows one with a mounted volume (a drive letter, a folder a "
        "volume of its disk is mounted in, a volume spanning it, or the volume Windows runs from); set, restore and reset warn with them before writing, and write all "
        "the same.\n\n"
        "Each bit of the flag byte switches its feature off: a feature whose bit is set is \"off\" (see "
        "`qxbridge features`).\n\n"
        "In scripts, name devices by the serial the list line shows: indexes change when devices come and go. "
        "A device named by serial, instance ID, path or volume is found from what the system lists, and only it "
        "is sent commands; an index, or no DEVICE, probes every device, since the index is a position in the "
        "whole list. A candidate that could not be examined keeps its index (list shows it as \"not examined\"), "
        "and set, restore and reset by index or without DEVICE are refused while one was left out: name the "
        "bridge by its serial.\n\n"
        "A bridge of any chip but 26 is found only through its virtual CD-ROM, and starts with its saved page at "
        "the next plug-in: a write that turns its CD-ROM off, or saves the page with it off (the save-pages bit "
        "carries every current value into the saved page), is refused without --force.\n\n"
        "A failure names the command that failed and how: the device could not be opened, the command timed out, "
        "or the device refused it, with its sense data in words. After a time-out the run sends that device "
        "nothing more: its later commands fail at once as not sent.\n\n"
        "`qxbridge help [COMMAND]` is --help; -V is --version, and -v --version also names what the build was "
        "made from. --help and --version print text, also with --json. -- ends the options wherever it stands: every word after "
        "it is an argument.\n\n"
        "Exit status: 0 done; 1 a device command failed, a device could not be opened or examined (list "
        "names each such candidate; list exits with 1 when it listed nothing but such), a page read is "
        "malformed, the page read back or saved differs from what was written, or (Linux) another qxbridge held "
        "the lock /run/qxbridge/qxbridge.lock for 30 seconds; 2 usage, scenario, state, trace or backup file "
        "error (a file larger than 1 MiB included), a device name that fits several devices that are not one "
        "bridge, an existing FILE, or, without --force, an unidentified chip, a feature the firmware does not "
        "let change, a backup of another device or a write that takes a bridge out of reach, or a write by index "
        "while a candidate was left out, each found before anything was sent; 3 no such device, or "
        "none found.");
    // Zero subcommands are allowed too, so that a line without one passes the parser and is
    // refused below with the list of commands.
    app.require_subcommand(0, 1);
    // Lets a command hand options it does not know to the program, so `status 1 --json` works like
    // `--json status 1`. CLI11 commands inherit this setting when they are added, so it has to be
    // set before the add_subcommand calls.
    app.fallthrough();
    // Words that find no place end up in remaining() instead of raising an error, which lets
    // ExtraWordProblem word the refusal.
    app.allow_extras();
    // Only `--simulate=FILE` gets this far; the bare form is removed from the words before the
    // parse and noted in invocation.simulate.
    app.add_option("--simulate", scenario,
                   "run on the simulated PC of the scenario FILE, or on the built-in demo PC without FILE; "
                   "--simulate=linux: the built-in Linux desk (a file named linux: ./linux)")
        ->type_name("[=FILE]");
    app.add_option("--state", invocation.stateFile,
                   "with --simulate: keep the simulated bridges' configuration pages in FILE between runs "
                   "(read when it exists, written at the end; a dry run leaves it as it was)")
        ->type_name("FILE");
    app.add_option("--trace", invocation.traceFile, "write every command sent to FILE ('-': standard error)")
        ->type_name("FILE");
    app.add_flag("--trace-durations", invocation.traceDurations,
                 "end each line of the trace with how long its command took (a tab, then time=<ms>ms)");
    app.add_flag("--json", invocation.json, "print one JSON document on standard output");
    app.add_flag("-v,--verbose", invocation.verbose,
                 "show every command sent, how long it took and the data it moved, both ways, on standard error");
    app.add_flag("-q,--quiet", invocation.quiet,
                 "print nothing but errors (on standard error) and, before a write, its warnings; with --json the "
                 "document is still printed");

    const auto addDryRun = [](CLI::App* command, Invocation& into, const char* what) {
        command->add_flag("--dry-run", into.dryRun, what);
    };
    const auto addNoSave = [](CLI::App* command, Invocation& into) {
        command->add_flag("--no-save", into.noSave, "write without the save-pages bit (the change lasts until power-off; a bus-powered bridge loses a change of uasp, cdrom or ses at the next plug-in, before it takes effect)");
    };
    // --force passes over every check of its command; each check has an
    // option of its own, so that passing over one does not pass over the others.
    bool forceAll = false;
    // The parser holds references to the bools in this map. A std::map keeps its elements in place
    // when more are added; a container that moves them would leave those references dangling.
    // Commands with a check in common share its bool, which does no harm as only one command
    // parses.
    std::map<Check, bool> forceOne;
    // Remembers which checks each command has, so that --force later sets those and no others.
    std::map<const CLI::App*, std::vector<Check>> checksOf;
    const auto addForce = [&](CLI::App* command, std::vector<Check> checks, const char* what) {
        command->add_flag("--force", forceAll, what);
        for (const Check check : checks) {
            // An existing file gets no option of its own: it is the one check of backup, where
            // --force alone covers it.
            if (check != Check::ExistingFile) command->add_flag(CheckOption(check), forceOne[check], CheckHelp(check));
        }
        checksOf[command] = std::move(checks);
    };
    const auto addHex = [](CLI::App* command, Invocation& into) {
        command->add_flag("--hex", into.hex, "also show the whole mode data as read, in hex with offsets");
    };
    // The name DeviceWord is how the operand step after the parse recognises a command that takes
    // a device.
    const auto addDevice = [](CLI::App* command, Invocation& into) {
        command->add_option(DeviceWord, into.device, DeviceHelp);
    };
    const auto addApplyRecord = [](CLI::App* command, Invocation& into) {
        command->add_option("--apply-record", into.applyRecord,
                            "put back the record of a released flash in FILE (one a run reported, of a bridge "
                            "that moved to another port) in place of the bridge's own; only into a flash of the "
                            "recorded JEDEC ID and type")
            ->type_name("FILE");
    };
    // One text for every command that takes --wait: only one command parses.
    std::optional<std::string> waitText;
    // Kept as text and converted after the parse by WaitSecondsOf, so a bad number is refused in
    // the tool's words with the range named. The optional tells an absent --wait from a given one.
    const auto addWait = [&waitText](CLI::App* command, const char* what) {
        command->add_option("--wait", waitText, what)->type_name("SECONDS");
    };
    // Adds --wait along with --reconnect, so set, restore and reset take both, while the reconnect
    // command adds --wait alone.
    const auto addReconnect = [&](CLI::App* command, Invocation& into) {
        command->add_flag("--reconnect", into.reconnect,
                          "Linux: once the page is written with the save-pages bit and checked, reset the bridge's "
                          "USB port as reconnect does, so that the saved page takes effect now; refused before "
                          "anything is written while the bridge is in use, and with --no-save");
        addWait(command, "with --reconnect: wait at most SECONDS (1 to 600; default 30) for the bridge to come back");
    };
    // Shared by set and reset; restore has a list of its own, since it adds OtherDevice.
    const std::vector<Check> writeChecks = {Check::Unidentified, Check::Unchangeable, Check::OutOfReach,
                                            Check::UncheckedMask};
    constexpr const char* WriteForce =
        "pass over every check below: write also to a device whose chip was not identified, features the firmware "
        "marks as unchangeable, a change that takes the bridge out of reach, and without a changeable mask that "
        "cannot be read";

    CLI::App* list = app.add_subcommand("list", "list the devices found");
    std::string pageControl;
    CLI::App* status =
        app.add_subcommand("status", "show the chip and the five features of a device; sends nothing that changes it");
    // Bound to a string for the same reason as --wait: PageControlOf judges it after the parse.
    status->add_option("--page-control", pageControl,
                       "page control of the page read: 0 current, 1 changeable, 2 default, 3 saved")
        ->type_name("N");
    status->add_flag("--prepare-flash", invocation.prepareFlash,
                     "also prepare the serial flash of chips 4 and 18 as selecting the device in the window does "
                     "(this writes to the bridge); without it status only reads");
    status->add_flag("--all", invocation.all,
                     "show every bridge once (its disk, else its CD-ROM, else its enclosure device), reading only");
    addHex(status, invocation);
    addDevice(status, invocation);

    std::vector<std::string> getWords;
    CLI::App* get = app.add_subcommand(
        "get", "print the current value of each FEATURE named, on or off, one a line and nothing else (for "
               "scripts); sends nothing that changes the device");
    get->add_option(GetWords, getWords, std::string("DEVICE is ") + DeviceHelp +
                                            " (a first word that is a feature's name is a FEATURE); FEATURE is "
                                            "auto-power, u1u2, uasp, cdrom or ses (letter case ignored, '_' for '-')");

    CLI::App* info = app.add_subcommand("info", "show everything a bridge says about itself; changes nothing");
    addHex(info, invocation);
    addDevice(info, invocation);

    CLI::App* set = app.add_subcommand("set", "change features of a device, save them and check them");
    // Taken only to refuse it with a reason: a write builds on the current values.
    std::string setPageControl;
    // Only its presence matters: set->count below refuses the run whatever the value.
    set->add_option("--page-control", setPageControl)->group("");
    set->add_option(SetWords, setWords, std::string("DEVICE is ") + DeviceHelp +
                                            "; FEATURE is auto-power, u1u2, uasp, cdrom or ses (letter case "
                                            "ignored, '_' for '-'), the value on or off");
    addDryRun(set, invocation, "send nothing that changes the device; print the MODE SELECT it would send");
    addNoSave(set, invocation);
    addReconnect(set, invocation);
    addForce(set, writeChecks, WriteForce);
    addApplyRecord(set, invocation);

    std::vector<std::string> fileWords;
    const std::string fileArguments = std::string("DEVICE is ") + DeviceHelp +
                                      "; FILE '-' is standard output for backup, standard input for restore";
    CLI::App* backup = app.add_subcommand("backup", "write the device's identity and its page to a JSON file");
    backup->add_option(FileWords, fileWords, fileArguments);
    addDryRun(backup, invocation, "write no file; print what it would hold");
    addForce(backup, {Check::ExistingFile}, "replace an existing FILE");

    CLI::App* restore = app.add_subcommand("restore", "write a backup's saved and current flags back to its device and check them");
    restore->add_option(FileWords, fileWords, fileArguments);
    addDryRun(restore, invocation, "send nothing that changes the device; print the MODE SELECT it would send");
    addNoSave(restore, invocation);
    addReconnect(restore, invocation);
    addForce(restore, {Check::OtherDevice, Check::Unidentified, Check::Unchangeable, Check::OutOfReach,
                       Check::UncheckedMask},
             "pass over every check below: restore also a backup made from another device, write also to a device "
             "whose chip was not identified, features the firmware marks as unchangeable, a change that takes the "
             "bridge out of reach, and without a changeable mask that cannot be read");
    addApplyRecord(restore, invocation);

    CLI::App* reset = app.add_subcommand("reset", "write the device's default page as its current page and check it");
    addDevice(reset, invocation);
    addDryRun(reset, invocation, "send nothing that changes the device; print the MODE SELECT it would send");
    addNoSave(reset, invocation);
    addReconnect(reset, invocation);
    addForce(reset, writeChecks, WriteForce);
    addApplyRecord(reset, invocation);

    CLI::App* putBack = app.add_subcommand(
        "put-back", "put back the flash protection a record says an interrupted run (or status --prepare-flash) "
                    "left released, and check it; writes no page");
    addDevice(putBack, invocation);
    addApplyRecord(putBack, invocation);

    CLI::App* reconnectCommand = app.add_subcommand(
        "reconnect", "Linux: reset the bridge's USB port so that it presents itself to the host again (as a replug "
                     "does), find it again and show whether its saved page took effect; refused while its disk or a "
                     "partition is in use");
    addDevice(reconnectCommand, invocation);
    addWait(reconnectCommand, "wait at most SECONDS (1 to 600; default 30) for the bridge to come back after the reset");

    CLI::App* features = app.add_subcommand(
        "features", "list the five features: their bit, what each does and what a change needs; asks no device");

    // Ties each CLI11 command to its enumerator; after the parse the row whose command has
    // parsed() set gives invocation.command. A command without a row would parse and then be
    // refused as if none had been given.
    const std::pair<CLI::App*, Command> commands[] = {
        {list, Command::List},       {status, Command::Status},   {get, Command::Get},         {info, Command::Info},
        {set, Command::Set},         {backup, Command::Backup},   {restore, Command::Restore},
        {reset, Command::Reset},     {putBack, Command::PutBack}, {reconnectCommand, Command::Reconnect},
        {features, Command::Features},
    };
    for (const auto& [command, unused] : commands) command->allow_extras()->group("Commands");

    // FILE belongs to --simulate only when joined to it by '=': a bare
    // --simulate never takes the next word ("--simulate status 1" runs on
    // the demo PC), so it is taken out before the parser could give it one.
    std::vector<std::string> inOrder;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Set by the "--" itself and then kept, so a later --simulate is an operand. The "--"
        // still goes into inOrder, where the split below looks for it.
        optionsEnded = optionsEnded || word == "--";
        if (!optionsEnded && word == "--simulate=") {
            return {std::nullopt, UsageError(argc, argv,
                                             "--simulate= names no FILE: --simulate=FILE, or --simulate alone for "
                                             "the built-in demo PC (see --help)",
                                             out, err)};
        }
        if (!optionsEnded && word == "--simulate") {
            invocation.simulate = true;
        } else {
            inOrder.push_back(word);
        }
    }
    // Runs before the split, so that the inserted --help stands among the option words; a `help`
    // behind "--" is not rewritten and counts as an operand.
    if (const std::optional<std::string> problem = AskForHelpOfCommand(inOrder); problem) {
        return {std::nullopt, UsageError(argc, argv, *problem, out, err)};
    }
    // "--" ends the options wherever it stands: the words after it are
    // operands, so a device name may start with '-'. They are kept from the
    // parser, which would still read an option in them.
    const auto optionsEnd = std::find(inOrder.begin(), inOrder.end(), "--");
    std::vector<std::string> optionWords(inOrder.begin(), optionsEnd);
    // Without "--" both iterators are the end and the deque stays empty; otherwise + 1 leaves "--"
    // itself out. It is a deque because the first operand may be taken off the front as the
    // command.
    std::deque<std::string> operands(optionsEnd == inOrder.end() ? optionsEnd : optionsEnd + 1, inOrder.end());
    // `-- get 1 uasp` starts with no option words and three operands; get moves over to the option
    // words, leaving {"1", "uasp"}.
    if (!operands.empty() && !NamesCommand(app, optionWords)) {
        // Before the command, "--" makes the command the first operand.
        const std::string& command = operands.front();
        const std::vector<CLI::App*> known = app.get_subcommands({});
        // The name is checked before it joins the option words: there an operand such as --json
        // would be read as an option.
        if (std::none_of(known.begin(), known.end(), [&](const CLI::App* each) { return each->get_name() == command; })) {
            return {std::nullopt, UsageError(argc, argv,
                                             "unknown command '" + EchoedArgument(command) + "'; the commands are " +
                                                 CommandList(),
                                             out, err)};
        }
        // Copied before pop_front, which destroys the string that `command` refers to.
        optionWords.push_back(command);
        operands.pop_front();
    }
    // Has to precede ValueProblem: once each option that takes a value is known to have a next
    // word not starting with "--", that function can skip over the word as a value.
    if (const std::string problem = MissingValueProblem(app, optionWords); !problem.empty()) {
        return {std::nullopt, UsageError(argc, argv, problem + " (see --help)", out, err)};
    }
    if (const std::string problem = ValueProblem(app, optionWords); !problem.empty()) {
        return {std::nullopt, UsageError(argc, argv, problem, out, err)};
    }
    // The bare form does not reach the parser, so bare and joined together have to be noticed
    // here.
    const bool simulateWithFile = std::any_of(optionWords.begin(), optionWords.end(),
                                              [](const std::string& word) { return word.starts_with("--simulate="); });
    if (invocation.simulate && simulateWithFile) {
        return {std::nullopt, UsageError(argc, argv, "--simulate is given more than once (see --help)", out, err)};
    }
    // CLI11 takes a vector of arguments in reverse order, last word first.
    std::vector<std::string> words(optionWords.rbegin(), optionWords.rend());
    try {
        // In CLI11 the help and version exceptions derive from ParseError, so their handlers must
        // stay ahead of the general one.
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        // With a command parsed, app.help() gives that command's help, so `set --help` and `help
        // set` print the same text.
        out << WrapText(app.help(), TerminalColumns()) << std::flush;
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        out << version << std::endl;
        // Asks argv, because the exception cut the parse short and invocation.verbose may not be
        // filled.
        if (AskedFor(argc, argv, {"-v", "--verbose"})) out << BuildFacts() << std::flush;
        return {std::nullopt, 0};
    } catch (const CLI::ParseError&) {
        // The library's own words never reach the user.
        return {std::nullopt, UsageError(argc, argv, UnreadableProblem(app, optionWords), out, err)};
    }

    const CLI::App* parsedCommand = nullptr;
    for (const auto& [parsed, command] : commands) {
        if (parsed->parsed()) {
            invocation.command = command;
            parsedCommand = parsed;
        }
    }
    // The program's own leftovers come first, then the command's. `--simulate pc.json` leaves
    // pc.json over with no command, so the message calls it an unknown command and adds the hint
    // about '='. Just the first extra word is reported.
    for (const CLI::App* level : {static_cast<const CLI::App*>(&app), parsedCommand}) {
        if (level == nullptr) continue;
        const std::vector<std::string> extra = level->remaining();
        if (!extra.empty()) {
            return {std::nullopt,
                    UsageError(argc, argv, ExtraWordProblem(parsedCommand, extra.front(), CommandList(), FollowsSimulate(argc, argv, extra.front())), out, err)};
        }
    }
    // Comes after the leftovers, so a mistyped command is named instead of reported as absent.
    if (parsedCommand == nullptr) {
        return {std::nullopt, UsageError(argc, argv, "no COMMAND given: " + CommandList() + " (see --help)", out, err)};
    }
    // The operands after "--" go where the command's arguments go.
    const std::map<const CLI::App*, std::vector<std::string>*> argumentWords = {
        {get, &getWords}, {set, &setWords}, {backup, &fileWords}, {restore, &fileWords}};
    // list and features declare no DEVICE, so an operand after them is refused.
    const bool takesDevice = parsedCommand->get_option_no_throw(DeviceWord) != nullptr;
    for (const std::string& operand : operands) {
        // Operands are appended to the words the parser collected: `set 1 -- uasp=off` ends as
        // {"1", "uasp=off"}. Where there is a single DEVICE, the operand fills it if it is still
        // free; `reset 1 -- 2` is refused.
        if (const auto words = argumentWords.find(parsedCommand); words != argumentWords.end()) {
            words->second->push_back(operand);
        } else if (takesDevice && !invocation.device) {
            invocation.device = operand;
        } else {
            return {std::nullopt, UsageError(argc, argv, UnexpectedOperandProblem(*parsedCommand, operand), out, err)};
        }
    }
    if (const auto checks = checksOf.find(parsedCommand); checks != checksOf.end()) {
        for (const Check check : checks->second) {
            // --force adds each check of this command, a single option just its own. For
            // ExistingFile, which has no option, forceOne[check] creates a false entry, so --force
            // alone can add it.
            if (forceAll || forceOne[check]) invocation.forced.insert(check);
        }
    }
    // Joins the two forms: the bare one was noted above, the joined one is counted by the parser.
    // The check on --state below relies on the result.
    invocation.simulate = invocation.simulate || app.count("--simulate") > 0;
    invocation.scenarioFile = scenario.value_or("");
    if (!invocation.stateFile.empty() && !invocation.simulate) {
        return {std::nullopt, UsageError(argc, argv, "--state goes with --simulate (see --help)", out, err)};
    }
    if (invocation.verbose && invocation.quiet) {
        return {std::nullopt, UsageError(argc, argv, "--verbose and --quiet ask for opposite things; give one", out, err)};
    }
    // Counting the option leaves invocation.pageControl at its default when --page-control is
    // absent.
    if (status->count("--page-control") > 0) {
        const std::optional<int> value = PageControlOf(pageControl);
        if (!value) {
            return {std::nullopt, UsageError(argc, argv,
                                             "--page-control takes 0 (current), 1 (changeable), 2 (default) or 3 "
                                             "(saved), not '" + EchoedArgument(pageControl) + "'",
                                             out, err)};
        }
        invocation.pageControl = *value;
    }
    // invocation.all can be set by status alone. The inner choice names DEVICE first when both
    // conflicts are present.
    if (invocation.all && (invocation.device || invocation.prepareFlash)) {
        return {std::nullopt, UsageError(argc, argv,
                                         invocation.device ? "status --all shows every bridge: it takes no DEVICE"
                                                           : "status --all only reads: it does not go with "
                                                             "--prepare-flash, which writes to the bridge",
                                         out, err)};
    }
    if (waitText) {
        // The number is judged before the combination: `set uasp=off --wait 0` complains about the
        // range, `--wait 30` there about the absent --reconnect.
        const std::optional<unsigned> seconds = WaitSecondsOf(*waitText);
        if (!seconds) {
            return {std::nullopt, UsageError(argc, argv,
                                             "--wait takes SECONDS from 1 to 600, not '" + EchoedArgument(*waitText) + "'",
                                             out, err)};
        }
        // The reconnect command resets the port by itself and so needs no --reconnect flag.
        if (invocation.command != Command::Reconnect && !invocation.reconnect) {
            return {std::nullopt, UsageError(argc, argv,
                                             "--wait goes with --reconnect: it bounds the wait for the bridge after "
                                             "its port reset",
                                             out, err)};
        }
        invocation.waitSeconds = *seconds;
    }
    if (invocation.reconnect && invocation.noSave) {
        return {std::nullopt, UsageError(argc, argv,
                                         "--reconnect does not go with --no-save: the bridge starts again from its "
                                         "saved page at the port reset, so a change written without the save-pages "
                                         "bit would be gone, not applied",
                                         out, err)};
    }
    if (invocation.command == Command::Backup || invocation.command == Command::Restore) {
        if (fileWords.empty()) {
            return {std::nullopt, UsageError(argc, argv,
                                             std::string(CommandName(invocation.command)) +
                                                 " needs FILE: qxbridge " + CommandName(invocation.command) +
                                                 " [DEVICE] FILE",
                                             out, err)};
        }
        if (fileWords.size() > 2) {
            return {std::nullopt,
                    UsageError(argc, argv, ExtraWordProblem(parsedCommand, fileWords[2], CommandList(), FollowsSimulate(argc, argv, fileWords[2])), out, err)};
        }
        // One word is FILE alone, two are DEVICE and FILE: {"1", "b.json"} gives device 1 and file
        // b.json, {"b.json"} takes no device from the list. front() and back() are valid because
        // an empty list has returned above.
        if (fileWords.size() == 2) invocation.device = fileWords.front();
        invocation.file = fileWords.back();
        if (invocation.command == Command::Backup && invocation.file == "-" && invocation.json) {
            return {std::nullopt, UsageError(argc, argv,
                                             "backup to - (standard output) does not go with --json, whose "
                                             "document holds the backup under \"backup\"",
                                             out, err)};
        }
    }
    if (invocation.command == Command::Get) {
        auto first = getWords.begin();
        // `get 1 uasp` takes 1 as the device, `get uasp` leaves it unset. A first word that is no
        // feature counts as the device, so a lone mistyped feature ends at the next test, where no
        // FEATURE is left.
        if (first != getWords.end() && FindFeature(*first) == nullptr) invocation.device = *first++;
        if (first == getWords.end()) {
            return {std::nullopt, UsageError(argc, argv, "get needs at least one FEATURE: qxbridge get [DEVICE] FEATURE ...", out, err)};
        }
        std::string problem;
        // On failure `problem` holds the message to show, and invocation.queried has not been
        // touched.
        auto queried = ParseFeatureNames({first, getWords.end()}, problem);
        if (!queried) return {std::nullopt, UsageError(argc, argv, problem, out, err)};
        invocation.queried = std::move(*queried);
    }
    if (invocation.command == Command::Set) {
        if (set->count("--page-control") > 0) {
            return {std::nullopt, UsageError(argc, argv,
                                             "set does not take --page-control: it always writes on top of the "
                                             "current values (page control 0)",
                                             out, err)};
        }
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
    // Reached only after the checks above: backup and restore have a FILE here, and get and set
    // were given at least one FEATURE.
    return {invocation, 0};
}

}  // namespace qx::cli
