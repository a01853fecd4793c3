/*
 * Refuses a run in which two of its file names reach one file, where one role would overwrite or
 * misread the other. CheckFileRoles lays out the pairs in a table, SameFile compares the two names
 * of a pair, and the first match ends the check with a usage error. Nothing on disk is changed by
 * the check, so it belongs before the run opens a file for writing.
 */
#include "cli/files/file_roles.h"

#include <filesystem>
#include <system_error>

#include "platform/utf8_path.h"

namespace qx::cli {
namespace {

// Whether two names reach one file: the same existing file by whatever name
// (links included), or the same place for a file yet to be made.
bool SameFile(const std::string& a, const std::string& b) {
    // An empty name stands for no file; two of them would otherwise come out equal further down.
    if (a.empty() || b.empty()) return false;
    const std::filesystem::path first = platform::Utf8Path(a);
    const std::filesystem::path second = platform::Utf8Path(b);
    std::error_code error;
    // Matches hard links too, but gives false when a file does not exist yet, so the resolved
    // paths are compared next.
    if (std::filesystem::equivalent(first, second, error)) return true;
    // With /out/a a plain existing folder, /out/a/../t.json and /out/t.json both resolve to
    // /out/t.json, though t.json is yet to be made.
    const std::filesystem::path left = std::filesystem::weakly_canonical(first, error);
    if (error) return a == b;
    const std::filesystem::path right = std::filesystem::weakly_canonical(second, error);
    if (error) return a == b;
    return left == right;
}

}  // namespace

ExitStatus CheckFileRoles(const Invocation& invocation, Report& report) {
    // "-" is a standard stream, never a file of the run.
    const std::string trace = invocation.traceFile == "-" ? std::string() : invocation.traceFile;
    const std::string file = invocation.file == "-" ? std::string() : invocation.file;
    const std::string fileFate =
        invocation.command == Command::Backup ? "the backup would overwrite it" : "it holds no backup";
    const struct {
        const char* option;
        const std::string& name;
        const char* role;
        const std::string& taken;
        std::string fate;
    } clashes[] = {
        {"--trace", trace, "the scenario file", invocation.scenarioFile, "the trace would overwrite it"},
        {"--trace", trace, "the state file", invocation.stateFile, "the trace would overwrite it"},
        {"--trace", trace, "FILE", file, "the trace would overwrite it"},
        {"--state", invocation.stateFile, "the scenario file", invocation.scenarioFile, "the state would overwrite it"},
        {"FILE", file, "the scenario file", invocation.scenarioFile, fileFate},
        {"FILE", file, "the state file", invocation.stateFile, fileFate},
    };
    // The order of the rows decides which clash is reported when several names reach one file.
    for (const auto& clash : clashes) {
        if (SameFile(clash.name, clash.taken)) {
            return report.Fail(ExitStatus::Usage, std::string(clash.option) + " names " + clash.role + " " +
                                                      clash.taken + ": " + clash.fate);
        }
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli
