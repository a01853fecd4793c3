/*
 * Hands a served device to the kernel's virtual host controller in three steps: pick a free port
 * from the status table, import the device over a loopback socket, then write port, socket and
 * device to the attach file. The order matters, as the last step needs the results of the first
 * two and a socket that is still open. Each failure throws with its own reason, and a port number
 * is returned only after the controller has taken the line.
 */
#include "sim/usbip/vhci_attach.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/usbip/socket_io.h"
#include "sim/usbip/usbip_wire.h"

namespace qx::sim::usbip {
namespace {

constexpr const char* FreePortState = "004";  // the controller's VDEV_ST_NULL
constexpr int ServerPatienceMs = 5000;

std::string ReadText(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file + " (is vhci-hcd loaded?)");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Lines after the heading: "<hub> <port> <state> ...", hub "hs" or "ss".
std::optional<int> FreeHighSpeedPort(const std::string& statusTable) {
    std::istringstream lines(statusTable);
    std::string line;
    // Drops the heading; on an empty table the loop below then finds nothing.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hub;
        std::string state;
        int port = -1;
        // A line that does not parse is skipped, not treated as an error. The state is compared as
        // text, so its leading zeros count.
        if (fields >> hub >> port >> state && hub == "hs" && state == FreePortState) return port;
    }
    return std::nullopt;
}

int AttachDevice(const std::string& busId, std::uint16_t serverPort, const std::string& vhciDirectory) {
    // Looked up before connecting, so that without a free port no import is requested.
    const auto port = FreeHighSpeedPort(ReadText(vhciDirectory + "/status"));
    if (!port) throw std::runtime_error("no free high-speed port on " + vhciDirectory);

    const FileDescriptor socket(ConnectLoopback(serverPort, ServerPatienceMs));
    if (socket.Get() < 0) throw std::runtime_error("no device server on 127.0.0.1:" + std::to_string(serverPort));
    const Bytes request = ImportRequest(busId);
    Bytes reply(ImportReplySize, 0);
    if (!WriteFully(socket.Get(), request.data(), request.size()) || !ReadFully(socket.Get(), reply.data(), 8)) {
        throw std::runtime_error("the device server closed the connection");
    }
    // A refusal is 8 bytes long, so the header is judged before more is read; after a success the
    // other 312 bytes follow.
    const std::size_t rest = ImportReplyRest(std::span<const std::uint8_t, 8>(reply.data(), 8));
    if (rest == 0) throw std::runtime_error("the device server refused " + busId + " (unknown, or attached already)");
    if (!ReadFully(socket.Get(), reply.data() + 8, rest)) throw std::runtime_error("the import reply was cut short");
    const auto device = ParseImportReply(reply);
    if (!device) throw std::runtime_error("the import reply is malformed");

    std::ofstream attach(vhciDirectory + "/attach");
    // The controller takes the socket by its descriptor number, which has a meaning only in this
    // process while it is open. For port 0, socket 3, bus 1 and device 2 the line is "0 3 65538
    // 3". The flush makes the write happen now, so that the check below sees a refusal.
    attach << *port << ' ' << socket.Get() << ' ' << DeviceId(*device) << ' ' << HighSpeed << std::flush;
    if (!attach) throw std::runtime_error("the controller refused to attach " + busId);
    return *port;
}

}  // namespace qx::sim::usbip
