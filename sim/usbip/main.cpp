// qxusbip: serves a scenario's bridges as USB devices over USB/IP, and
// attaches them to the kernel's virtual host controller.
//
//   qxusbip serve SCENARIO [--port N] [--log FILE]
//   qxusbip attach BUSID [--port N]

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "sim/usbip/device_server.h"
#include "sim/usbip/vhci_attach.h"

// Parses one subcommand and runs it. Serve does not return, so the code after its branch runs for
// attach alone; an exception from either ends in one line on standard error and exit code 1.
int main(int argc, char** argv) {
    using namespace qx::sim;
    CLI::App app{"Serves simulated bridges as USB devices over USB/IP"};
    app.require_subcommand(1);
    std::uint16_t port = 3240;
    app.add_option("--port", port, "TCP port on 127.0.0.1")->capture_default_str();

    std::string scenarioFile;
    std::string logFile;
    CLI::App* serve = app.add_subcommand("serve", "serve the bridges of a scenario file until killed");
    serve->add_option("scenario", scenarioFile, "scenario file")->required();
    serve->add_option("--log", logFile, "file that receives one line per CDB (default: standard output)");

    std::string busId;
    CLI::App* attach = app.add_subcommand("attach", "attach a served device to vhci-hcd; prints the port used");
    attach->add_option("busid", busId, "bus ID as serve lists it")->required();

    CLI11_PARSE(app, argc, argv);
    try {
        if (serve->parsed()) {
            const Scenario scenario = LoadScenarioFile(scenarioFile);
            // Declared ahead of the server, which keeps a reference to the stream and so has to be
            // destroyed first.
            std::ofstream logStream;
            if (!logFile.empty()) {
                // Append mode keeps the lines of earlier runs.
                logStream.open(logFile, std::ios::app);
                if (!logStream) throw std::runtime_error("cannot write " + logFile);
            }
            usbip::DeviceServer server(scenario, logFile.empty() ? std::cout : logStream);
            // The listing goes to standard error because standard output may be carrying the CDB
            // log. The IDs are printed in hexadecimal, and the stream is set back to decimal
            // afterwards.
            for (const auto& served : server.List()) {
                std::cerr << served.busId << ' ' << served.bridge << ' ' << std::hex << served.identity.vendorId << ':'
                          << served.identity.productId << std::dec << ' ' << served.identity.serial
                          << (served.identity.uas ? " uas" : " bot") << (served.cdrom ? " cdrom" : "") << '\n';
            }
            server.Serve(port);
        }
        // Standard output gets the port alone, so a script can read it.
        std::cout << usbip::AttachDevice(busId, port, usbip::VhciDirectory) << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "qxusbip: " << error.what() << '\n';
        return 1;
    }
}
