// The USB/IP headers byte for byte, as the kernel's virtual host controller
// lays them out.

#include <gtest/gtest.h>

#include "sim/usbip/usbip_wire.h"
#include "sim/usbip/vhci_attach.h"

namespace qx::sim::usbip {
namespace {

// Ten words fill bytes 0 to 39, just up to the setup packet at byte 40. A shorter list leaves the
// rest zero; a longer one would run into the setup field, and setup must fit in what remains of
// the header.
std::array<std::uint8_t, UrbHeaderSize> Header(std::initializer_list<std::uint32_t> words, Bytes setup = {}) {
    std::array<std::uint8_t, UrbHeaderSize> header{};
    std::size_t at = 0;
    for (std::uint32_t word : words) {
        // Most significant byte first, so 0x10002 goes out as 00 01 00 02.
        for (int shift = 24; shift >= 0; shift -= 8) header[at++] = static_cast<std::uint8_t>(word >> shift);
    }
    std::copy(setup.begin(), setup.end(), header.begin() + 40);
    return header;
}

TEST(UsbipWire, SubmitAndUnlinkHeadersParse) {
    // command, seqnum, devid, direction, ep, flags, length, start frame, packets, interval, setup
    const auto control = ParseUrbHeader(
        Header({1, 7, 0x10002, 1, 0, 0x200, 18, 0, 0xFFFFFFFF, 0}, {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}));
    ASSERT_TRUE(control);
    EXPECT_EQ(control->command, UrbCommand::Submit);
    EXPECT_EQ(control->seqnum, 7u);
    EXPECT_EQ(control->devid, 0x10002u);
    EXPECT_TRUE(control->in);
    EXPECT_EQ(control->endpoint, 0);
    EXPECT_EQ(control->transferLength, 18u);
    EXPECT_EQ(control->packets, 0u);  // all ones means none
    EXPECT_EQ(control->setup[1], 0x06);
    // The setup packet is passed on as raw bytes and keeps USB's little-endian order: bytes 6 and
    // 7 are 12 00, the same 18 that the header gives as its big-endian length.
    EXPECT_EQ(control->setup[6], 0x12);

    // The endpoint word holds the bare number; the direction comes from the word before it, 0 here
    // for OUT.
    const auto bulk = ParseUrbHeader(Header({1, 8, 0x10002, 0, 2, 0, 31, 0, 0, 0}));
    ASSERT_TRUE(bulk);
    EXPECT_FALSE(bulk->in);
    EXPECT_EQ(bulk->endpoint, 2);
    EXPECT_EQ(bulk->transferLength, 31u);

    // An unlink has its own seqnum, 9, and names the URB to cancel, 8, in the word where a submit
    // carries its flags.
    const auto unlink = ParseUrbHeader(Header({2, 9, 0x10002, 0, 0, 8}));
    ASSERT_TRUE(unlink);
    EXPECT_EQ(unlink->command, UrbCommand::Unlink);
    EXPECT_EQ(unlink->unlinkSeqnum, 8u);

    EXPECT_FALSE(ParseUrbHeader(Header({3, 1})));  // a reply is never sent to the device
}

TEST(UsbipWire, RepliesCarryDataOnlyForIn) {
    // Four different bytes in the seqnum make a swapped byte order show up.
    const Bytes in = RetSubmit(0x01020304, 0, Bytes{0xAA, 0xBB});
    ASSERT_EQ(in.size(), UrbHeaderSize + 2);
    EXPECT_EQ(Bytes(in.begin(), in.begin() + 8), (Bytes{0, 0, 0, 3, 1, 2, 3, 4}));
    EXPECT_EQ(Bytes(in.begin() + 8, in.begin() + 20), Bytes(12, 0));  // devid, direction, ep: zero in replies
    // The status is in bytes 20 to 23 and the actual length, 2 here, in bytes 24 to 27.
    EXPECT_EQ(Bytes(in.begin() + 20, in.begin() + 28), (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(Bytes(in.end() - 2, in.end()), (Bytes{0xAA, 0xBB}));

    // An OUT transfer reports what it took and carries nothing, or the host's
    // reader would take those bytes for the next header.
    const Bytes out = RetSubmit(5, 0, {}, 31);
    ASSERT_EQ(out.size(), UrbHeaderSize);
    EXPECT_EQ(out[27], 31);

    const Bytes stalled = RetSubmit(6, UrbStall, {});
    // The status is a negative Linux errno in two's complement: -32 (EPIPE) becomes FF FF FF E0.
    EXPECT_EQ(Bytes(stalled.begin() + 20, stalled.begin() + 24), (Bytes{0xFF, 0xFF, 0xFF, 0xE0}));

    // The reply repeats the seqnum of the unlink request itself, not that of the cancelled URB.
    // Its status is -104 (ECONNRESET), which ends in 0x98.
    const Bytes unlinked = RetUnlink(9, UrbUnlinked);
    ASSERT_EQ(unlinked.size(), UrbHeaderSize);
    EXPECT_EQ(Bytes(unlinked.begin(), unlinked.begin() + 8), (Bytes{0, 0, 0, 4, 0, 0, 0, 9}));
    EXPECT_EQ(Bytes(unlinked.begin() + 20, unlinked.begin() + 24), (Bytes{0xFF, 0xFF, 0xFF, 0x98}));
}

TEST(UsbipWire, ImportExchange) {
    const Bytes request = ImportRequest("1-2");
    ASSERT_EQ(request.size(), ImportRequestSize);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 8), (Bytes{0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0}));
    // A server reads eight bytes first and learns from them how many more to expect. Zero means
    // that the request is not an import, as for the device list below.
    EXPECT_EQ(ImportRequestRest(std::span<const std::uint8_t, 8>(request.data(), 8)), ImportRequestSize - 8);
    EXPECT_EQ(ParseImportRequest(std::span<const std::uint8_t, ImportRequestSize>(request.data(), ImportRequestSize)),
              "1-2");
    const Bytes deviceList{0x01, 0x11, 0x80, 0x05, 0, 0, 0, 0};  // served by nobody here
    EXPECT_EQ(ImportRequestRest(std::span<const std::uint8_t, 8>(deviceList.data(), 8)), 0u);

    ExportedDevice device;
    device.busId = "1-2";
    device.deviceNumber = 3;
    device.vendorId = 0xABCD;
    device.productId = 0x1234;
    const Bytes reply = ImportReply(&device);
    ASSERT_EQ(reply.size(), ImportReplySize);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0}));
    // The speed is a big-endian word after the 8-byte header, the 256-byte path, the 32-byte bus
    // id and the two 4-byte bus and device numbers, so its low byte is 11 past the bus id.
    EXPECT_EQ(reply[8 + 256 + 32 + 11], HighSpeed);
    const auto back = ParseImportReply(reply);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->busId, "1-2");
    // The bus number fills the upper 16 bits and the device number the lower: 1 << 16 | 3 is
    // 0x10003, the form that URB headers carry as devid.
    EXPECT_EQ(DeviceId(*back), 0x10003u);
    EXPECT_EQ(back->vendorId, 0xABCD);
    EXPECT_EQ(back->productId, 0x1234);

    // Without a device the reply is the header alone, so nothing remains to be read after it and
    // parsing yields no device.
    const Bytes refused = ImportReply(nullptr);
    ASSERT_EQ(refused.size(), 8u);
    EXPECT_EQ(ImportReplyRest(std::span<const std::uint8_t, 8>(refused.data(), 8)), 0u);
    EXPECT_FALSE(ParseImportReply(refused));
}

TEST(VhciAttach, FirstFreeHighSpeedPort) {
    // Status 006 marks a port in use and 004 a free one. Port 0 is taken, so the answer is port 1.
    const std::string table =
        "hub port sta spd dev      sockfd local_busid\n"
        "hs  0000 006 003 00010002 000003 1-1\n"
        "hs  0001 004 000 00000000 000000 0-0\n"
        "ss  0008 004 000 00000000 000000 0-0\n";
    EXPECT_EQ(FreeHighSpeedPort(table), 1);
    // The free port 8 belongs to the SuperSpeed hub, so it must not stand in for a high-speed one:
    // the result is empty, not 8.
    EXPECT_EQ(FreeHighSpeedPort("hub port sta spd dev      sockfd local_busid\n"
                                "hs  0000 006 003 00010002 000003 1-1\n"
                                "ss  0008 004 000 00000000 000000 0-0\n"),
              std::nullopt);
}

}  // namespace
}  // namespace qx::sim::usbip
