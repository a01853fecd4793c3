#pragma once
// What a run tells its user: text lines on standard output as they come, or
// one JSON document at the end; error messages on standard error either way.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/output/error_kind.h"
#include "cli/output/exit_status.h"

namespace qx::cli {

inline constexpr int JsonFormatVersion = 2;

class Report {
public:
    Report(bool json, std::ostream& out, std::ostream& err);

    [[nodiscard]] bool IsJson() const { return json_; }
    // From now on only failures are printed: no text lines and no warnings
    // (the JSON document still is, as it is the output asked for).
    void Quiet() { quiet_ = true; }
    // The run is to write to a device: the warnings told before the write
    // (WarnBeforeWrite, Forced) are printed also when quiet, since they are
    // the last word before something the user may not mean.
    void KeepWarningsBeforeWrite() { keepBeforeWrite_ = true; }
    // A report of one part of the run on the same streams and with the same
    // quiet setting, whose document the caller places in this one.
    [[nodiscard]] Report Part() const;
    // A line of the text output; ignored in JSON mode.
    void Line(const std::string& text);
    // From now on the text output's lines go to standard error, leaving
    // standard output to what the run writes there as its file.
    void LinesToStandardError() { lines_ = &err_; }
    // From now on the text output's lines are dropped (a query whose
    // standard output is its answer alone); warnings and failures still go
    // to standard error, and the document is unchanged.
    void DropLines() { lines_ = nullptr; }
    // `text` as it is on standard output, in either mode.
    void Raw(const std::string& text);
    // The JSON document the commands fill in; printed only in JSON mode.
    nlohmann::json& Document() { return document_; }
    // A message on standard error that does not end the run, also kept in
    // the document's "warnings" with `kind`, a stable word ("in_use").
    void Warn(const char* kind, const std::string& message);
    // As Warn, of a wait that may last many seconds (another run holds a
    // lock the run needs): told also when quiet, since a run that stops
    // without a word looks hung.
    void WarnOfWait(const char* kind, const std::string& message);
    // As Warn, of a warning told before a write.
    void WarnBeforeWrite(const char* kind, const std::string& message);
    // A check the user asked the run to pass over, which it passed over:
    // "forced: <message>" on standard error, and in the document's "forced"
    // with `check`, a stable word ("out_of_reach"); once, however often it is passed over.
    void Forced(const char* check, const std::string& message);
    // A message on standard error, kept as the document's "error" with its
    // "error_kind"; returns the kind's exit status.
    ExitStatus Fail(ErrorKind kind, const std::string& message);
    // As above, of the kind the exit status stands for when nothing finer is known.
    ExitStatus Fail(ExitStatus status, const std::string& message);
    // The kind of the last failure reported; none when none was.
    [[nodiscard]] std::optional<ErrorKind> FailedKind() const { return failedKind_; }
    // Prints the JSON document with its exit status; returns the process exit code.
    int Finish(ExitStatus status);

private:
    void Print(const std::string& message);

    bool json_;
    bool quiet_ = false;
    bool keepBeforeWrite_ = false;
    std::ostream& out_;
    std::ostream& err_;
    std::ostream* lines_ = &out_;
    nlohmann::json document_;
    std::optional<ErrorKind> failedKind_;
};

}  // namespace qx::cli
