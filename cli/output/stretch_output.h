#pragma once
// Output never holds a stretch (stop_requests.h) up: a pager that was
// stopped, a terminal that does not read, a pipe nobody empties would block
// a write, and the flash would stay released until someone let it go on.
// What a run writes inside a stretch (its lines, warnings, the trace and the
// -v lines) is kept, in the order it was made over all its streams, and
// written once the last stretch has ended; outside stretches it passes
// straight on.

#include <deque>
#include <memory>
#include <streambuf>
#include <string>

namespace qx::cli {

class StretchOutput {
public:
    StretchOutput();
    ~StretchOutput();
    StretchOutput(const StretchOutput&) = delete;
    StretchOutput& operator=(const StretchOutput&) = delete;

    class Buffer;
    // A stream buffer that passes what is written on to `target`, kept
    // while a stretch is under way. It lives as long as this object.
    Buffer& Through(std::streambuf& target);

    // Writes out what was kept, in order; called when the last stretch ends.
    void Release();

private:
    struct Piece {
        Buffer* to;
        std::string text;
    };
    std::deque<std::unique_ptr<Buffer>> buffers_;
    std::deque<Piece> kept_;
};

class StretchOutput::Buffer final : public std::streambuf {
public:
    Buffer(StretchOutput& owner, std::streambuf& target) : owner_(owner), target_(target) {}

    // The system's words for the first write to the target that failed;
    // empty while none did.
    [[nodiscard]] const std::string& Problem() const { return problem_; }

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    friend class StretchOutput;
    void Pass(const char* text, std::streamsize count);
    void Flush();
    void Note();

    StretchOutput& owner_;
    std::streambuf& target_;
    std::string problem_;
};

}  // namespace qx::cli
