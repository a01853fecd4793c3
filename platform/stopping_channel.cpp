/*
 * Checks the process-wide stop state before each command; the channel below is reached only while
 * no stop is pending or a stretch is under way.
 */
#include "platform/stopping_channel.h"

#include "platform/stop_requests.h"

namespace qx::platform {
namespace {

bool Stopping() { return StopSignal() != 0 && !InStretch(); }

}  // namespace

PassThroughResult StoppingChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    if (Stopping()) {
        PassThroughResult stopped;
        stopped.WhyNotSent = NotSent::Stopped;
        return stopped;
    }
    return inner_.Execute(devicePath, request);
}

// A pending stop answers false without asking the channel below.
bool StoppingChannel::WillSend(const char* devicePath) { return !Stopping() && inner_.WillSend(devicePath); }

}  // namespace qx::platform
