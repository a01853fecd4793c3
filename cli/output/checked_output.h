#pragma once
// Standard output whose failures are kept rather than lost: a write to a
// closed pipe, a full disk or a closed descriptor is noted with the system's
// reason, so the run can report it once its device work is done.

#include <cstdio>
#include <streambuf>
#include <string>

namespace qx::cli {

class CheckedOutput final : public std::streambuf {
public:
    explicit CheckedOutput(std::FILE* file) : file_(file) {}

    // The system's words for the first failed write; empty while none failed.
    [[nodiscard]] const std::string& Problem() const { return problem_; }
    // Notes a problem found otherwise (an output closed at the start).
    void NoteProblem(const std::string& problem) {
        if (problem_.empty()) problem_ = problem;
    }

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void Note();

    std::FILE* file_;
    std::string problem_;
};

}  // namespace qx::cli
