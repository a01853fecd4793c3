// Scenario files: every malformed one is refused with the place named.

#include <gtest/gtest.h>

#include "sim/scenario.h"

namespace qx::sim {
namespace {

// Tests ParseScenario from both sides, with text it must refuse and text it must accept. Malformed
// JSON goes through a table, and each row must end in a ScenarioError whose text starts with the
// place of the fault. One large valid scenario is then parsed once, and its fields are compared
// with what the JSON gave or, for a bridge left empty, with the defaults. The parser is handed
// nothing but the text, so the rows don't depend on their order.
struct BadScenario {
    const char* json;
    // Compared as a prefix, so a row may stop before the end of the message, as "expected one of"
    // does before its choices. Places start at $, with zero-based indexes: the second drive is
    // $.drives[1].
    const char* messageStart;
};

TEST(Scenario, MalformedScenariosNameTheirPlace) {
    // Each row holds a single fault, so only one place can be the right one to report. A repeated
    // value is blamed on its later use: two drives "E" give $.drives[1], not $.drives[0].
    const BadScenario cases[] = {
        {R"({"devices": [)", "$: bad JSON"},
        {R"({"drives": [{"letter": "C", "port": 1E999}]})", "$: bad JSON"},
        {R"([])", "$: expected an object"},
        {R"({"device": []})", "$.device: unknown key"},
        {R"({"bridges": {"b": {"chipID": "k753"}}})", "$.bridges.b.chipID: unknown key"},
        {R"({"bridges": {"b": {"portStatus": "4G"}}})", "$.bridges.b.portStatus: bad hex"},
        {R"({"bridges": {"b": {"configPage": {"parameters": "30 00"}}}})",
         "$.bridges.b.configPage.parameters: expected 5 hex byte(s)"},
        {R"({"bridges": {"b": {"configPage": {"lockedBits": "drop"}}}})",
         "$.bridges.b.configPage.lockedBits: expected one of reject, keep"},
        {R"({"bridges": {"b": {"flash": {"9F": "C2 2"}}}})", "$.bridges.b.flash.9F: bad hex"},
        {R"({"bridges": {"b": {"configPage": {"replyHead": "0B 00 00 00"}}}})",
         "$.bridges.b.configPage.replyHead: expected 6 hex byte(s)"},
        {R"({"bridges": {"b": {"configPage": {"savePages": "maybe"}}}})",
         "$.bridges.b.configPage.savePages: expected one of accept, ignore"},
        {R"({"bridges": {"b": {"failAfterData": ["FF", ""]}}})", "$.bridges.b.failAfterData[1]: expected 1 to 16"},
        {R"({"bridges": {"b": {"timeoutFirst": ["FE"]}}})", "$.bridges.b.timeoutFirst: expected an object"},
        {R"({"bridges": {"b": {"timeoutFirst": {"F": 1}}}})", "$.bridges.b.timeoutFirst.F: bad hex"},
        {R"({"bridges": {"b": {"timeoutFirst": {"FE": -1}}}})",
         "$.bridges.b.timeoutFirst.FE: expected an integer from 0"},
        {R"({"bridges": {"b": {"flash": {"status": "00", "speed": 1}}}})", "$.bridges.b.flash.speed: unknown key"},
        {R"({"bridges": {"b": {"ports": [null]}}})", "$.bridges.b.ports: expected an array of 2"},
        {R"({"bridges": {"b": {"ports": [{"modl": "x"}, null]}}})", "$.bridges.b.ports[0].modl: unknown key"},
        {R"({"bridges": {"b": {"chipIdQuery": {"FE": {"signature": "F4E7"}}}}})",
         "$.bridges.b.chipIdQuery.FE.number: missing required key"},
        {R"({"devices": [{"class": "disk", "path": "p", "bridge": "nope"}]})",
         "$.devices[0].bridge: unknown bridge \"nope\""},
        {R"({"devices": [{"class": "floppy", "path": "p"}]})", "$.devices[0].class: expected one of"},
        {R"({"devices": [{"path": "p"}]})", "$.devices[0].class: missing required key"},
        {R"({"drives": [{"letter": "E"}, {"letter": "E"}]})", "$.drives[1].letter: duplicate drive letter E"},
        {R"({"drives": [{"letter": "e"}]})", "$.drives[0].letter: expected a letter"},
        {R"({"drives": [{"letter": "E", "port": 2}]})", "$.drives[0].port: expected an integer from 0 to 1"},
        {R"({"drives": [{"letter": "E", "storageNumber": [7, 1]}]})", "$.drives[0].storageNumber: expected an array"},
        {R"({"unavailable": ["usb"]})", "$.unavailable[0]: expected one of"},
        {R"({"senseWithStatus": 1})", "$.senseWithStatus: expected true or false"},
        {R"({"devnodes": [{"setupClass": "diskdrive"}]})", "$.devnodes[0].instanceId: missing required key"},
        {R"({"bridges": {"b": {"usb": {"vendorId": "12"}}}})", "$.bridges.b.usb.vendorId: expected 2 hex byte(s)"},
        {R"({"bridges": {"b": {"usb": {"uasp": true}}}})", "$.bridges.b.usb.uasp: unknown key"},
        {R"({"bridges": {"b": {"usb": {"peripheral": "tape"}}}})",
         "$.bridges.b.usb.peripheral: expected one of disk, cdrom"},
    };
    // Both checks in the loop are non-fatal, so one bad row doesn't hide the rows after it. They
    // print the JSON because nothing else says which row failed.
    for (const BadScenario& c : cases) {
        try {
            // The result is dropped because only the throw matters; reaching the next line means
            // the text was accepted.
            ParseScenario(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const ScenarioError& error) {
            // With a start position of 0, rfind can match only at index 0, which makes this a
            // "starts with" test. A message that has the text further in gives npos and fails.
            EXPECT_EQ(std::string(error.what()).rfind(c.messageStart, 0), 0u)
                << "for " << c.json << "\n got: " << error.what();
        }
    }
}

TEST(Scenario, DefaultsAndEveryKeyParse) {
    const Scenario scenario = ParseScenario(R"({
        "windowsDirectory": "D:\\WIN",
        "bridges": {
            "b": {"vendor": "QX", "product": "SSD", "revision": "0200", "chipId": "k713",
                  "chipIdQuery": {"FE": "reject", "E0": {"signature": "f4 e7", "number": "713"}},
                  "chipRevision": "k713S", "bridgeInfo": 224, "vendorMode": "reject",
                  "configPage": "reject", "flash": {"9F": "C2 22 11 00", "idAB": "00 00 05", "status": "1C",
                  "writeEnableReads": 2, "writeStatusReads": 3},
                  "ataPassThrough": true, "portStatus": "44",
                  "ports": [{"model": "M", "serial": "S", "firmware": "F", "packet": true, "smart": "2C"}, null],
                  "readToc": true, "reject": ["FF 04 12"], "timeout": ["DF"], "timeoutFirst": {"FF 04 20": 2},
                  "failAfterData": ["ff 04 21", "1A"],
                  "usb": {"vendorId": "ABCD", "productId": "0123", "serial": "S1", "uas": true,
                          "peripheral": "cdrom"}},
            "plain": {},
            "locked": {"configPage": {"lockedBits": "keep", "replyHead": "0b 00 00 08 21 06", "savePages": "ignore"}}
        },
        "devices": [{"class": "cdrom", "path": "p", "instanceId": "USBSTOR\\CDROM\\1", "parentId": "USB\\VID\\1",
                     "storageNumber": [2, 3, 0], "bridge": "b", "detailFails": true, "unopenable": true}],
        "drives": [{"letter": "E", "type": "remote", "storageNumber": [7, 1, 1], "bridge": "b", "port": 1,
                    "appearsAfterMaskReads": 2}],
        "devnodes": [{"setupClass": "cdromdrive", "instanceId": "SCSI\\X\\1", "parentId": "USB\\Y"}],
        "unavailable": ["ses", "diskdrive"]
    })");
    // The raw string passes both backslashes on to the JSON parser, which turns them into one; the
    // C++ literal here also stands for one.
    EXPECT_EQ(scenario.windowsDirectory, "D:\\WIN");
    const BridgeSpec& b = scenario.bridges.at("b");
    EXPECT_TRUE(b.chipIdFE.reject);
    EXPECT_FALSE(b.chipIdE0.reject);
    EXPECT_EQ(b.chipIdE0.number, "713");
    // A plain JSON number, read as decimal, unlike portStatus below, whose text "44" is hex and
    // becomes 0x44.
    EXPECT_EQ(b.bridgeInfo, 224);
    EXPECT_FALSE(b.vendorModeAccept);
    // "reject" empties the optional. Leaving the key out does not: "plain" below still gets a page
    // filled with defaults.
    EXPECT_FALSE(b.configPage.has_value());
    // The key gives the map and the opcode: "9F" is filed in readReplies under 0x9F, "idAB" in
    // readIdReplies under 0xAB.
    EXPECT_EQ(b.flash->readReplies.at(0x9F), (Bytes{0xC2, 0x22, 0x11, 0x00}));
    EXPECT_EQ(b.flash->readIdReplies.at(0xAB), (Bytes{0x00, 0x00, 0x05}));
    EXPECT_EQ(b.flash->writeStatusReads, 3);
    EXPECT_EQ(b.portStatus, 0x44);
    EXPECT_EQ(b.ports[0]->smart, "2C");
    // A null port keeps its place as an empty slot, so an index still means the same port.
    EXPECT_FALSE(b.ports[1].has_value());
    EXPECT_EQ(b.timeout, (std::vector<Bytes>{{0xDF}}));
    // Fatal, because the next lines index element 0, which must exist.
    ASSERT_EQ(b.timeoutFirst.size(), 1u);
    EXPECT_EQ(b.timeoutFirst[0].prefix, (Bytes{0xFF, 0x04, 0x20}));
    EXPECT_EQ(b.timeoutFirst[0].count, 2);
    // Lower-case hex parses like upper-case, and the prefixes stay in the order listed.
    EXPECT_EQ(b.failAfterData, (std::vector<Bytes>{{0xFF, 0x04, 0x21}, {0x1A}}));
    // The first byte in the text is the high one: "ABCD" gives 0xABCD, not 0xCDAB.
    EXPECT_EQ(b.usb.vendorId, 0xABCD);
    EXPECT_EQ(b.usb.productId, 0x0123);
    EXPECT_EQ(b.usb.serial, "S1");
    EXPECT_TRUE(b.usb.uas);
    EXPECT_TRUE(b.usb.cdrom);

    const BridgeSpec& plain = scenario.bridges.at("plain");
    EXPECT_EQ(plain.chipId, "k753");
    EXPECT_EQ(plain.configPage->changeable, 0xB3);
    EXPECT_EQ(plain.configPage->parameters[0], 0x30);
    // A status not given stays empty instead of becoming 0, so it can be told from a real 0x00.
    EXPECT_FALSE(plain.portStatus.has_value());
    EXPECT_TRUE(plain.failAfterData.empty());
    EXPECT_FALSE(plain.configPage->keepLockedBits);
    EXPECT_FALSE(plain.usb.uas);
    EXPECT_TRUE(plain.usb.serial.empty());
    EXPECT_EQ(plain.configPage->replyHead, (std::array<std::uint8_t, 6>{0x0B, 0x00, 0x00, 0x00, 0x20, 0x06}));
    EXPECT_FALSE(plain.configPage->ignoreSave);
    // The page keys need a bridge of their own, since "b" refuses its page and has none to look
    // at.
    const ConfigPageSpec& locked = *scenario.bridges.at("locked").configPage;
    EXPECT_TRUE(locked.keepLockedBits);
    EXPECT_EQ(locked.replyHead, (std::array<std::uint8_t, 6>{0x0B, 0x00, 0x00, 0x08, 0x21, 0x06}));
    EXPECT_TRUE(locked.ignoreSave);

    // The word "remote" is stored as the number Windows uses for DRIVE_REMOTE, 4.
    EXPECT_EQ(scenario.drives[0].type, 4u);
    EXPECT_EQ(scenario.drives[0].appearsAfterMaskReads, 2);
    EXPECT_EQ(scenario.devnodes[0].setupClass, SetupClass::CdromDrive);
    EXPECT_TRUE(scenario.unavailable.contains("diskdrive"));
}

}  // namespace
}  // namespace qx::sim
