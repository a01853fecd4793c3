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

}  // namespace

PassThroughResult TracingChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    PassThroughResult result = inner_.Execute(devicePath, request);
    out_ << FormatTraceLine(devicePath, request, result) << '\n';
    const std::uint32_t read = std::min(result.DataTransferLength, request.DataTransferLength);
    if (detail_ == TraceDetail::SentAndRead && request.Direction == DataDirection::In && result.Opened && read > 0 &&
        request.DataBuffer != nullptr) {
        out_ << "  read=[" << HexBytes(static_cast<const std::uint8_t*>(request.DataBuffer), read) << "]\n";
    }
    out_.flush();
    return result;
}

}  // namespace qx::platform
