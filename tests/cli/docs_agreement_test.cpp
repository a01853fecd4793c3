// The docs say what the tool does: the options of each command as --help,
// the man page, docs/cli.md and the bash completion give them, the exit
// status of an ambiguous DEVICE, and every JSON key the tool prints.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "run_tool.h"

namespace qx::testing {
namespace {

using Options = std::set<std::string>;

// The tests walk these names alone: a command left out here is compared nowhere, even if the help,
// the docs or the completion know it.
const std::vector<std::string> CommandNames = {"list", "status", "info", "set", "backup", "restore", "reset", "put-back", "features"};

// Paths are appended as they stand, so QX_SOURCE_DIR must end in a slash.
std::string SourceText(const std::string& path) { return Joined(ReadLines(std::string(QX_SOURCE_DIR) + path)); }

// The long options a text names; roff's "\-" is read as "-".
Options LongOptions(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    Options options;
    // A name starts and ends with a lower-case letter, so `--json,` gives `--json`, `--state=FILE`
    // gives `--state`, and a rule of dashes gives nothing.
    const std::regex option(R"(--[a-z][a-z-]*[a-z])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

// The lines of `text` from the line `heading` to the next empty line.
std::string Section(const std::vector<std::string>& lines, const std::string& heading) {
    std::string section;
    bool inside = false;
    for (const std::string& line : lines) {
        // The heading must be the whole line and is itself left out of the result. A heading that
        // is not found gives an empty text, and so an empty set of options.
        if (line == heading) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            section += line + "\n";
        }
    }
    return section;
}

// From `text`, the part after `begin` up to `end` (or to its end).
std::string Between(const std::string& text, const std::string& begin, const std::string& end) {
    const std::size_t from = text.find(begin);
    if (from == std::string::npos) return "";
    // The search for `end` starts behind `begin`, so both may share characters: the quote that
    // opens a value does not close it. In "; 2 bad; 3 x", with "; 2 " and "; 3 ", `begin` is at 0
    // and `end` at 7, so 7 - 0 - 4 = 3 characters are taken: "bad".
    const std::size_t to = text.find(end, from + begin.size());
    return text.substr(from + begin.size(), to == std::string::npos ? std::string::npos : to - from - begin.size());
}

struct Sources {
    Options helpGlobal;
    std::map<std::string, Options> help;        // each command's own options
    std::map<std::string, Options> helpGlobals;  // the global options each command's help names
    Options completionGlobal;
    std::map<std::string, Options> completion;
    Options manOptions;                           // the OPTIONS section: every option
    std::map<std::string, Options> manSynopsis;
    Options mdGlobal;
    std::map<std::string, Options> mdHeading;
};

// Gathers the options from each place into sets that can be compared directly. Its checks are
// EXPECTs because ASSERT works only in functions that return void; a failed one is reported and
// the reading goes on.
Sources ReadSources() {
    Sources sources;
    const ToolRun top = RunTool({"--help"});
    sources.helpGlobal = LongOptions(Section(top.outLines, "Options:"));
    for (const std::string& command : CommandNames) {
        const ToolRun help = RunTool({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        sources.help[command] = LongOptions(Section(help.outLines, "Options:"));
        // Only the global sets keep --help. A completion entry, synopsis or heading that names it
        // for a single command therefore differs from this set and fails the test.
        sources.help[command].erase("--help");
        // The command's help ends with one line (wrapped) that names the global options.
        const std::string text = Joined(help.outLines);
        const std::size_t globals = text.rfind("\nGlobal options (");
        // If the line is missing, `globals` is npos, a search from there finds nothing, and this
        // check fails as well.
        EXPECT_NE(text.find("see qxbridge --help", globals), std::string::npos) << text;
        // The names stand inside the parentheses, so the cut ends at the first ')'. The test for
        // npos comes first because substr throws when it starts beyond the text.
        sources.helpGlobals[command] =
            LongOptions(globals == std::string::npos ? "" : text.substr(globals, text.find(')', globals) - globals));
    }

    const std::string completion = SourceText("cli/qxbridge-completion.bash");
    sources.completionGlobal = LongOptions(Between(completion, "local global=\"", "\""));
    // Matches one line of the form `set | restore) options+="--force"`: group 1 is "set |
    // restore", group 2 is "--force". The raw string has the delimiter `re` because the pattern
    // itself contains )" and would end a plain one.
    const std::regex caseLine(R"re(^\s*([a-z |-]+)\) options\+="([^"]*)")re");
    // Gives every command an entry, so one without a line of its own in the completion counts as
    // having no options, and the later at() does not throw.
    for (const std::string& command : CommandNames) sources.completion[command];
    std::istringstream lines(completion);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, caseLine)) continue;
        std::istringstream names(match[1].str());
        for (std::string name; names >> name;) {
            // Names are split at spaces, so the "|" between them arrives as a word of its own and
            // is skipped. The set is assigned, not merged: a second line for the same command
            // would replace the first.
            if (name != "|") sources.completion[name] = LongOptions(match[2].str());
        }
    }

    const std::string man = SourceText("docs/qxbridge.8");
    sources.manOptions = LongOptions(Between(man, "\n.SH OPTIONS\n", "\n.SH "));
    std::istringstream synopsis(Between(man, "\n.SH SYNOPSIS\n", "\n.SH "));
    std::string block;
    const auto takeBlock = [&] {
        // The pattern begins with a newline, which is why each block is started with one: a .B on
        // the block's first line is found too. A match uses up the newline that ends it, so
        // another line has to stand between two .B lines.
        const std::regex bold(R"(\n\.B ([a-z-]+)\n)");
        for (auto it = std::sregex_iterator(block.begin(), block.end(), bold); it != std::sregex_iterator(); ++it) {
            // The program's own name is bold as well and is passed over. Any other bold name gets
            // all the options of its block.
            if ((*it)[1].str() != "qxbridge") sources.manSynopsis[(*it)[1].str()] = LongOptions(block);
        }
        block = "\n";
    };
    block = "\n";
    for (std::string line; std::getline(synopsis, line);) {
        if (line == ".br") {
            takeBlock();
        } else {
            block += line + "\n";
        }
    }
    // No .br follows the last block, so it is taken here.
    takeBlock();

    const std::string md = SourceText("docs/cli.md");
    // The table's first column.
    std::istringstream global(Between(md, "\n## Global options\n", "\n## "));
    for (std::string line; std::getline(global, line);) {
        // Only rows that open with a backquoted cell count, which skips the table's header and
        // rule. Cutting at the first " |" keeps options mentioned in a description out of the set.
        if (line.starts_with("| `")) sources.mdGlobal.merge(LongOptions(Between(line, "| ", " |")));
    }
    // "### `set [--force] DEVICE`" gives the name "set" and the rest " [--force] DEVICE", from
    // which --force is read.
    const std::regex heading(R"(\n### `([a-z-]+)([^`]*)`)");
    for (auto it = std::sregex_iterator(md.begin(), md.end(), heading); it != std::sregex_iterator(); ++it) {
        sources.mdHeading[(*it)[1].str()] = LongOptions((*it)[2].str());
    }
    return sources;
}

TEST(DocsAgreement, EveryCommandsOptionsAreTheSameInHelpManPageCliMdAndCompletion) {
    const Sources sources = ReadSources();
    // Without this, sources that could not be read would all give empty sets, and empty sets
    // agree.
    ASSERT_TRUE(sources.helpGlobal.count("--json")) << "no global options read from --help";
    Options all = sources.helpGlobal;
    for (const std::string& command : CommandNames) {
        SCOPED_TRACE(command);
        const Options& help = sources.help.at(command);
        EXPECT_EQ(sources.completion.at(command), help) << "the completion";
        // Stops here when the entry is missing, since at() would throw in the next check.
        ASSERT_TRUE(sources.manSynopsis.count(command)) << "the man page's synopsis has no line for it";
        EXPECT_EQ(sources.manSynopsis.at(command), help) << "the man page's synopsis";
        ASSERT_TRUE(sources.mdHeading.count(command)) << "docs/cli.md has no heading for it";
        EXPECT_EQ(sources.mdHeading.at(command), help) << "docs/cli.md's heading";
        Options globalsButHelp = sources.helpGlobal;
        globalsButHelp.erase("--help");
        EXPECT_EQ(sources.helpGlobals.at(command), globalsButHelp) << "the global options its --help names";
        // The man page's OPTIONS section covers everything, so it is compared with the global
        // options joined with those of every command.
        all.insert(help.begin(), help.end());
    }
    EXPECT_EQ(sources.completionGlobal, sources.helpGlobal) << "the completion's global options";
    EXPECT_EQ(sources.mdGlobal, sources.helpGlobal) << "docs/cli.md's global options";
    EXPECT_EQ(sources.manOptions, all) << "the man page's OPTIONS";
}

// A DEVICE that fits several devices is a usage error (2) in behaviour and
// in each place that lists the exit statuses.
TEST(DocsAgreement, AmbiguousDeviceExitsWithTwoAsEachDocSays) {
    // No DEVICE is named, so the choice between the simulated devices stays open.
    EXPECT_EQ(RunTool({"--simulate", "status"}).exitCode, 2);
    const ToolRun help = RunTool({"--help"});
    const std::string man = SourceText("docs/qxbridge.8");
    const std::string md = SourceText("docs/cli.md");
    for (const auto& [where, statusTwo] : std::vector<std::pair<std::string, std::string>>{
             // The help is wrapped: its lines are read as one text.
             {"--help", Between(std::regex_replace(help.out, std::regex("\n"), " "), "; 2 ", "; 3 ")},
             {"man page", Between(man, "\n.B 2\n", "\n.B 3\n")},
             {"docs/cli.md", Between(md, "\n| 2 |", "\n| 3 |")}}) {
        // A marker that is no longer in the text gives an empty string, so a changed layout fails
        // here too.
        EXPECT_NE(statusTwo.find("several devices"), std::string::npos) << where << ": " << statusTwo;
    }
}

// Adds the keys of objects at any depth, also those inside arrays. The set does not keep the
// level: a key used in two places is looked up once.
void CollectKeys(const nlohmann::json& value, std::set<std::string>& keys) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            keys.insert(key);
            CollectKeys(member, keys);
        }
    } else if (value.is_array()) {
        for (const auto& member : value) CollectKeys(member, keys);
    }
}

TEST(DocsAgreement, EveryJsonKeyTheToolPrintsIsInCliMd) {
    const std::string backupFile = ScratchFile("docs-backup.json");
    // Only keys that one of these runs prints are checked, so a new kind of output needs a run
    // here. The last one is a usage error, which brings in the keys of a failed run.
    const std::vector<std::vector<std::string>> runs = {
        {"list"},
        {"status", "0", "--hex"},
        {"status", "2", "--prepare-flash"},
        {"status"},
        {"status", "--all"},
        {"info", "2", "--hex"},
        {"set", "0", "uasp=off", "cdrom=off"},
        {"set", "--dry-run", "2", "uasp=off"},
        {"reset", "--dry-run", "1"},
        {"backup", "--dry-run", "0", backupFile},
        {"features"},
        {"set", "uasp=maybe"},
    };
    std::set<std::string> keys;
    for (const auto& arguments : runs) {
        std::vector<std::string> words = {"--simulate", "--json"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const ToolRun run = RunTool(words);
        // With exceptions turned off, bad JSON comes back as a discarded value, so the check below
        // can show what the tool printed.
        const auto document = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << arguments.front() << ": " << run.out;
        CollectKeys(document, keys);
    }
    const std::string md = SourceText("docs/cli.md");
    // A key is named in a table (`key`) or shown in an example document ("key").
    for (const std::string& key : keys) {
        EXPECT_TRUE(md.find("`" + key + "`") != std::string::npos || md.find("\"" + key + "\":") != std::string::npos)
            << "docs/cli.md does not name the key " << key;
    }
}

}  // namespace
}  // namespace qx::testing
