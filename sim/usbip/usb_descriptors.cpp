/*
 * Builds the descriptors a host reads while it enumerates the bridge, as plain byte vectors made
 * afresh from the identity on each call. The configuration is assembled by appending: each
 * alternate setting is followed by its endpoints, and each UAS endpoint by its pipe usage
 * descriptor, since a descriptor belongs to the one before it. Lengths that depend on the content
 * are left 0 at first and filled in at the end.
 */
#include "sim/usbip/usb_descriptors.h"

namespace qx::sim::usbip {
namespace {

constexpr std::uint8_t DeviceType = 1;
constexpr std::uint8_t ConfigurationType = 2;
constexpr std::uint8_t StringType = 3;
constexpr std::uint8_t InterfaceType = 4;
constexpr std::uint8_t EndpointType = 5;
constexpr std::uint8_t PipeUsageType = 0x24;
constexpr std::uint8_t MassStorageClass = 0x08;
constexpr std::uint8_t ScsiTransparentSubclass = 0x06;
constexpr std::uint8_t BulkOnlyProtocol = 0x50;
constexpr std::uint8_t UasProtocol = 0x62;
constexpr std::uint16_t HighSpeedBulkPacket = 512;
constexpr std::uint8_t In = 0x80;

void PutLe16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AddInterface(Bytes& out, std::uint8_t alternate, std::uint8_t endpoints, std::uint8_t protocol) {
    // Nine bytes, as the first one says. The interface number is 0 for both settings: they are
    // alternates of one interface, not two interfaces.
    out.insert(out.end(), {9, InterfaceType, 0, alternate, endpoints, MassStorageClass, ScsiTransparentSubclass,
                           protocol, 0});
}

void AddBulkEndpoint(Bytes& out, std::uint8_t address) {
    out.insert(out.end(), {7, EndpointType, address, 0x02});
    PutLe16(out, HighSpeedBulkPacket);
    out.push_back(0);
}

// UAS names each pipe's role in a descriptor after its endpoint.
void AddUasPipe(Bytes& out, std::uint8_t address, std::uint8_t pipeId) {
    AddBulkEndpoint(out, address);
    out.insert(out.end(), {4, PipeUsageType, pipeId, 0});
}

}  // namespace

Bytes DeviceDescriptor(const UsbIdentity& identity) {
    Bytes out{18, DeviceType};
    PutLe16(out, 0x0200);
    // Class, subclass and protocol 0 leave the function to the interface descriptors; 64 is the
    // packet size of endpoint 0.
    out.insert(out.end(), {0, 0, 0, 64});
    PutLe16(out, identity.vendorId);
    PutLe16(out, identity.productId);
    PutLe16(out, identity.bcdDevice);
    out.insert(out.end(), {ManufacturerString, ProductString, SerialString, 1});
    return out;
}

Bytes ConfigurationDescriptor(const UsbIdentity& identity) {
    // Bytes 2 and 3 hold the total length, still unknown here. The 50 counts units of 2 mA, so 100
    // mA.
    Bytes out{9, ConfigurationType, 0, 0, 1, 1, 0, 0xC0, 50};
    AddInterface(out, 0, 2, BulkOnlyProtocol);
    AddBulkEndpoint(out, In | DataInEndpoint);
    AddBulkEndpoint(out, DataOutEndpoint);
    // Without UAS the total is 9 + 9 + 7 + 7 = 32 bytes. The second setting adds 9 + 4 × (7 + 4) =
    // 53, which makes 85.
    if (identity.uas) {
        AddInterface(out, 1, 4, UasProtocol);
        AddUasPipe(out, CommandEndpoint, 1);
        AddUasPipe(out, In | StatusEndpoint, 2);
        AddUasPipe(out, In | DataInEndpoint, 3);
        AddUasPipe(out, DataOutEndpoint, 4);
    }
    out[2] = static_cast<std::uint8_t>(out.size());
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
}

Bytes StringDescriptor(const UsbIdentity& identity, std::uint8_t index) {
    const std::string* text = nullptr;
    switch (index) {
        case 0: return Bytes{4, StringType, 0x09, 0x04};  // English (United States)
        case ManufacturerString: text = &identity.manufacturer; break;
        case ProductString: text = &identity.product; break;
        case SerialString: text = &identity.serial; break;
        default: return {};
    }
    // Descriptors are UTF-16LE; scenario texts are ASCII, and a string
    // descriptor's length byte limits it to 126 characters.
    Bytes out{0, StringType};
    // At 126 characters the length is 2 + 252 = 254; one more would make 256, which wraps to 0 in
    // the length byte. The cast to an unsigned byte keeps a negative char from being sign-extended
    // into the high byte.
    for (std::size_t i = 0; i < text->size() && i < 126; ++i) PutLe16(out, static_cast<std::uint8_t>((*text)[i]));
    out[0] = static_cast<std::uint8_t>(out.size());
    return out;
}

}  // namespace qx::sim::usbip
