/*
 * Refuses a run in which one output would overwrite another file of the same run. CheckFileRoles
 * compares the trace, state and scenario names pair by pair through SameFile and reports the first
 * clash.
 */
#include "cli/file_roles.h"

#include <filesystem>
#include <system_error>

namespace qx::cli {
namespace {

// Whether two names reach one file: the same existing file by whatever name
// (links included), or the same place for a file yet to be made.
bool SameFile(const std::string& a, const std::string& b) {
    // An option that was not given is empty and clashes with nothing.
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    // Fails for files that do not exist yet, so its error is ignored and the paths are compared
    // instead.
    if (std::filesystem::equivalent(a, b, error)) return true;
    // Resolves the part that exists and tidies the rest: "/tmp/x/../run.json" and "/tmp/run.json"
    // match when x is a plain folder.
    const std::filesystem::path left = std::filesystem::weakly_canonical(a, error);
    if (error) return a == b;
    const std::filesystem::path right = std::filesystem::weakly_canonical(b, error);
    if (error) return a == b;
    return left == right;
}

}  // namespace

ExitStatus CheckFileRoles(const Invocation& invocation, Report& report) {
    // A trace of "-" is no file, so it is compared as if not given.
    const std::string trace = invocation.traceFile == "-" ? std::string() : invocation.traceFile;
    if (SameFile(trace, invocation.scenarioFile)) {
        return report.Fail(ExitStatus::Usage, "--trace names the scenario file " + invocation.scenarioFile +
                                                  ": the trace would overwrite it");
    }
    if (SameFile(trace, invocation.stateFile)) {
        return report.Fail(ExitStatus::Usage,
                           "--trace names the state file " + invocation.stateFile + ": the trace would overwrite it");
    }
    if (SameFile(invocation.stateFile, invocation.scenarioFile)) {
        return report.Fail(ExitStatus::Usage, "--state names the scenario file " + invocation.scenarioFile +
                                                  ": the state would overwrite it");
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli
