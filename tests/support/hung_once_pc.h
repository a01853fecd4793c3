#pragma once
// A PC with the two bridges whose chips need their flash prepared, each
// found through its virtual CD-ROM with an optical drive on each port: a
// chip-4 bridge whose INQUIRY carries no identifier (it is known by the
// chip-ID query alone) and a chip-18 bridge. The tests of a bridge that hangs
// once and then answers give one of them an extra key; the cases they share
// are below.

#include <string>
#include <vector>

namespace qx::testing {

inline constexpr const char* ChipFourCdromPath =
    "\\\\?\\usbstor#cdrom&ven_qx&prod_two_bay&rev_0305#00a1b2c3d4e5&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr const char* ChipEighteenCdromPath =
    "\\\\?\\usbstor#cdrom&ven_qx&prod_two_bay_optical&rev_0410#0b1c2d3e4f50&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";

// `chip4Extra` and `chip18Extra` are keys added to each bridge (", \"k\": v").
inline std::string HungOncePc(const std::string& chip4Extra, const std::string& chip18Extra) {
    return R"json({
  "bridges": {
    "chip4": {
      "vendor": "QX", "product": "TWO BAY", "revision": "0305", "chipId": "QXCD",
      "chipIdQuery": {"FE": {"signature": "F4 E7", "number": "713"}, "E0": {"signature": "F4 E7", "number": "713"}},
      "chipRevision": "k713A",
      "configPage": {"current": "01", "saved": "01", "default": "00", "changeable": "B3"},
      "flash": {"9F": "C2 22 11 00", "status": "1C", "writeEnableReads": 2, "writeStatusReads": 3},
      "ataPassThrough": true, "portStatus": "44", "readToc": true,
      "ports": [{"model": "QX BD-RE BR16", "serial": "QB16A0012345", "firmware": "1.02", "packet": true},
                {"model": "QX DVD-RW DW24", "serial": "QD24C0067890", "firmware": "2.10", "packet": true}])json" +
           chip4Extra + R"json(
    },
    "chip18": {
      "vendor": "QX", "product": "TWO BAY OPTICAL", "revision": "0410", "chipId": "k742",
      "configPage": {"current": "03", "saved": "03", "default": "00", "changeable": "B3"},
      "flash": {"9F": "C2 20 16 00", "status": "9C", "writeEnableReads": 1, "writeStatusReads": 2},
      "ataPassThrough": true, "portStatus": "44", "readToc": true,
      "ports": [{"model": "QX BD-RE BR16", "serial": "QB16B0000001", "firmware": "1.02", "packet": true},
                {"model": "QX DVD-RW DW24", "serial": "QD24B0000002", "firmware": "2.10", "packet": true}])json" +
           chip18Extra + R"json(
    }
  },
  "devices": [
    {"class": "cdrom",
     "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_two_bay&rev_0305#00a1b2c3d4e5&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\CdRom&Ven_QX&Prod_TWO_BAY&Rev_0305\\00A1B2C3D4E5&0",
     "parentId": "USB\\VID_2F1A&PID_0713\\00A1B2C3D4E5", "storageNumber": [2, 0, 0], "bridge": "chip4"},
    {"class": "cdrom",
     "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_two_bay_optical&rev_0410#0b1c2d3e4f50&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\CdRom&Ven_QX&Prod_TWO_BAY_OPTICAL&Rev_0410\\0B1C2D3E4F50&0",
     "parentId": "USB\\VID_2F1A&PID_0742\\0B1C2D3E4F50", "storageNumber": [2, 1, 0], "bridge": "chip18"}
  ],
  "drives": [
    {"letter": "C", "storageNumber": [7, 0, 1]},
    {"letter": "D", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "chip4", "port": 0},
    {"letter": "E", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "chip4", "port": 1},
    {"letter": "F", "type": "cdrom", "storageNumber": [2, 1, 0], "bridge": "chip18", "port": 0},
    {"letter": "G", "type": "cdrom", "storageNumber": [2, 1, 0], "bridge": "chip18", "port": 1}
  ]
})json";
}

// One command that hangs once (the bridge answers the next): what it costs
// is that command alone, so the command a refusal of it leads to must still
// follow, in the window and in the tool alike.
struct HungOnceCase {
    const char* name;
    const char* bridge;    // "chip4" or "chip18"
    const char* prefix;    // the first command whose CDB starts with it hangs
    const char* fallback;  // a command that must still follow on that path
};

inline const std::vector<HungOnceCase> HungOnceCases = {
    {"chip-ID query 0xFE: the 0xE0 form follows", "chip4", "FE", "E0 F4 E7"},
    {"vendor-mode entry: the pass-through probe follows", "chip4", "FF 04 51", "DF"},
    {"pass-through probe: READ TOC follows", "chip18", "DF", "43"},
    {"MODE SELECT on chip 4: the read-back follows", "chip4", "15", "1A 08 20"},
    {"MODE SELECT on chip 18: the read-back follows", "chip18", "15", "1A 08 20"},
    {"flash status write: the status poll follows", "chip18", "FF 04 20 02", "FF 04 12"},
};

}  // namespace qx::testing
