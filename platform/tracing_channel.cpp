/*
 * Wraps the channel below so that each command leaves a line of text on the stream. The command
 * runs first, between two clock readings if there is a clock, and the line is put together
 * afterwards because it carries the result. The caller gets that result back unaltered.
 */
#include "platform/tracing_channel.h"

#include <algorithm>
#include <string>

#include "platform/hex_text.h"

namespace qx::platform {
namespace {

const char* ResultWord(const PassThroughResult& result) {
    if (result.Opened) return result.Succeeded() ? "ok" : "fail";
    switch (result.WhyNotSent) {
        case NotSent::WrongDevice: return "wrong-device";
        case NotSent::Skipped: return "skipped";
        case NotSent::Stopped: return "stopped";
        case NotSent::Unopened: break;
    }
    return "unopened";
}

// The trace line of one command, without its line end.
std::string FormatTraceLine(const char* devicePath, const PassThroughRequest& request, const PassThroughResult& result) {
    std::string line = request.Direction == DataDirection::In ? "in [" : "out [";
    // The smaller count keeps a CdbLength larger than the array from reading past its end.
    line += HexBytes(request.Cdb.data(), std::min<std::size_t>(request.CdbLength, request.Cdb.size()));
    line += "] len=" + std::to_string(request.DataTransferLength);
    if (request.Direction == DataDirection::Out && request.DataTransferLength > 0 && request.DataBuffer != nullptr) {
        line += " data=[";
        line += HexBytes(static_cast<const std::uint8_t*>(request.DataBuffer), request.DataTransferLength);
        line += "]";
    }
    line += " ";
    line += ResultWord(result);
    line += " ";
    line += devicePath;
    return line;
}

// "\ttime=12.345ms": a duration in milliseconds with three decimals.
std::string DurationField(std::uint64_t microseconds) {
    std::string fraction = std::to_string(microseconds % 1000);
    // Pads the remainder to three digits: 12045 microseconds leave "45", which becomes "045", so
    // the field reads 12.045ms.
    fraction.insert(0, 3 - fraction.size(), '0');
    return "\ttime=" + std::to_string(microseconds / 1000) + "." + fraction + "ms";
}

}  // namespace

PassThroughResult TracingChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    const std::uint64_t start = clock_ != nullptr ? clock_->NowMicroseconds() : 0;
    PassThroughResult result = inner_.Execute(devicePath, request);
    const std::uint64_t end = clock_ != nullptr ? clock_->NowMicroseconds() : 0;
    out_ << FormatTraceLine(devicePath, request, result);
    // A clock that went back (a faulty one) shows 0 rather than a huge number.
    if (clock_ != nullptr) out_ << DurationField(end >= start ? end - start : 0);
    out_ << '\n';
    // Bounded by what the caller asked for: if 512 bytes are reported for a 36-byte request, 36
    // are dumped.
    const std::uint32_t read = std::min(result.DataTransferLength, request.DataTransferLength);
    if (detail_ == TraceDetail::SentAndRead && request.Direction == DataDirection::In && result.Opened && read > 0 &&
        request.DataBuffer != nullptr) {
        out_ << "  read=[" << HexBytes(static_cast<const std::uint8_t*>(request.DataBuffer), read) << "]\n";
    }
    // Flushed per command, so the lines so far have left the stream's buffer if the next command
    // hangs or the process dies.
    out_.flush();
    return result;
}

}  // namespace qx::platform
