#include "cli/output/stretch_output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/stop_requests.h"

namespace qx::cli {
namespace {

// The run's kept output; the stretches' end reaches it through here, as the
// hook takes a plain function.
std::atomic<StretchOutput*> current{nullptr};

void ReleaseCurrent() {
    if (StretchOutput* output = current.load()) output->Release();
}

}  // namespace

StretchOutput::StretchOutput() {
    current.store(this);
    platform::OnStretchesEnded(ReleaseCurrent);
}

StretchOutput::~StretchOutput() {
    Release();
    StretchOutput* self = this;
    current.compare_exchange_strong(self, nullptr);
}

StretchOutput::Buffer& StretchOutput::Through(std::streambuf& target) {
    buffers_.push_back(std::make_unique<Buffer>(*this, target));
    return *buffers_.back();
}

void StretchOutput::Release() {
    if (kept_.empty()) return;
    // Taken out first: a write that fails here never comes back to this list.
    std::deque<Piece> kept;
    kept.swap(kept_);
    for (const Piece& piece : kept) piece.to->Pass(piece.text.data(), static_cast<std::streamsize>(piece.text.size()));
    for (const auto& buffer : buffers_) {
        const bool got = std::any_of(kept.begin(), kept.end(), [&](const Piece& piece) { return piece.to == buffer.get(); });
        if (got) buffer->Flush();
    }
}

void StretchOutput::Buffer::Note() {
    if (problem_.empty()) problem_ = errno != 0 ? std::strerror(errno) : "the write failed";
}

void StretchOutput::Buffer::Pass(const char* text, std::streamsize count) {
    errno = 0;
    if (target_.sputn(text, count) != count) Note();
}

void StretchOutput::Buffer::Flush() {
    errno = 0;
    if (target_.pubsync() != 0) Note();
}

StretchOutput::Buffer::int_type StretchOutput::Buffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    const char byte = traits_type::to_char_type(character);
    xsputn(&byte, 1);
    return character;
}

std::streamsize StretchOutput::Buffer::xsputn(const char* text, std::streamsize count) {
    if (platform::InStretch()) {
        std::deque<Piece>& kept = owner_.kept_;
        if (!kept.empty() && kept.back().to == this) {
            kept.back().text.append(text, static_cast<std::size_t>(count));
        } else {
            kept.push_back({this, std::string(text, static_cast<std::size_t>(count))});
        }
        return count;
    }
    owner_.Release();
    Pass(text, count);
    // A failure is kept here, to be told once the run's device work is done;
    // the stream goes on as if it had been written, so later lines are tried.
    return count;
}

int StretchOutput::Buffer::sync() {
    if (platform::InStretch()) return 0;
    owner_.Release();
    Flush();
    return 0;
}

}  // namespace qx::cli
