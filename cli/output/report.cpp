#include "cli/output/report.h"

#include <ostream>

namespace qx::cli {

Report::Report(bool json, std::ostream& out, std::ostream& err)
    : json_(json), out_(out), err_(err), document_{{"json_format_version", JsonFormatVersion}} {}

Report Report::Part() const {
    Report part(json_, out_, err_);
    part.quiet_ = quiet_;
    part.keepBeforeWrite_ = keepBeforeWrite_;
    part.lines_ = lines_;
    part.document_ = nlohmann::json::object();
    return part;
}

void Report::Line(const std::string& text) {
    if (!json_ && !quiet_ && lines_ != nullptr) *lines_ << text << std::endl;
}

void Report::Raw(const std::string& text) { out_ << text << std::flush; }

void Report::Warn(const char* kind, const std::string& message) {
    // --quiet silences standard error, not the document a script reads.
    document_["warnings"].push_back({{"kind", kind}, {"words", message}});
    if (!quiet_) Print(message);
}

void Report::WarnOfWait(const char* kind, const std::string& message) {
    document_["warnings"].push_back({{"kind", kind}, {"words", message}});
    Print(message);
}

void Report::WarnBeforeWrite(const char* kind, const std::string& message) {
    document_["warnings"].push_back({{"kind", kind}, {"words", message}});
    if (!quiet_ || keepBeforeWrite_) Print(message);
}

void Report::Forced(const char* check, const std::string& message) {
    const nlohmann::json entry = {{"check", check}, {"words", message}};
    // A check passed over for two writes of one run is told once.
    for (const nlohmann::json& told : document_.value("forced", nlohmann::json::array())) {
        if (told == entry) return;
    }
    document_["forced"].push_back(entry);
    if (!quiet_ || keepBeforeWrite_) Print("forced: " + message);
}

void Report::Print(const std::string& message) { err_ << "qxbridge: " << message << std::endl; }

ExitStatus Report::Fail(ErrorKind kind, const std::string& message) {
    Print(message);
    document_["error"] = message;
    document_["error_kind"] = ErrorKindName(kind);
    failedKind_ = kind;
    return StatusOf(kind);
}

ExitStatus Report::Fail(ExitStatus status, const std::string& message) { return Fail(ErrorKindOf(status), message); }

int Report::Finish(ExitStatus status) {
    if (json_) {
        document_["exit_status"] = static_cast<int>(status);
        // Device paths and IDs are 8-bit text of any code page; the document
        // stays valid UTF-8 by replacing what is not, and plain ASCII by
        // escaping the rest, so no control character (C1 ones included)
        // reaches a terminal that shows it.
        out_ << document_.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) << std::endl;
    }
    return static_cast<int>(status);
}

}  // namespace qx::cli
