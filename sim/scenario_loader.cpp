// Scenario parsing. Every key is checked against the format; the first
// problem ends the load with a message naming its JSON path.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/utf8_path.h"
#include "sim/scenario.h"

namespace qx::sim {
namespace {

using Json = nlohmann::json;

// Throws the one exception type this parser reports with, its text being the JSON path, a colon
// and the problem. Because it is marked noreturn, functions such as ReadChoice can end in a call
// to it without a return statement, and code after a failed check can rely on the check.
[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw ScenarioError(path + ": " + what); }

// Builds the path of a key, such as "$.bridges" from "$" and "bridges". The key goes in as
// written, without quoting or escaping.
std::string Member(const std::string& path, const std::string& key) { return path + "." + key; }
// Indexes count from 0, so the first entry of "$.drives" is reported as "$.drives[0]".
std::string Element(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Checks that `object` is an object and holds only `allowed` keys.
void ExpectObject(const Json& object, const std::string& path, std::initializer_list<const char*> allowed) {
    // The kind is checked before the keys are walked, so a caller that gets past ExpectObject may
    // look up keys without testing the type again.
    if (!object.is_object()) Fail(path, "expected an object");
    // The library's default object type keeps its keys sorted, so with several unknown keys the
    // one reported is the first in sorted order, not the first in the text.
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        // `key` is a std::string, so == compares the characters and not the pointers. Case counts.
        for (const char* name : allowed) known = known || key == name;
        if (!known) Fail(Member(path, key), "unknown key");
    }
}

// Returns a pointer into `object`, or nullptr when the key is absent. The pointer is good only as
// long as the parsed document lives. A key that is present with the value null gives a real
// pointer to a null value, so callers can tell null from absent.
const Json* Find(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string ReadString(const Json& value, const std::string& path, std::size_t maxLength) {
    if (!value.is_string()) Fail(path, "expected a string");
    std::string text = value.get<std::string>();
    // The length is counted in bytes of the UTF-8 text: a letter that takes two bytes uses up two
    // of `maxLength`. An empty string passes; callers that need content check for it themselves.
    if (text.size() > maxLength) Fail(path, "longer than " + std::to_string(maxLength) + " characters");
    return text;
}

bool ReadBool(const Json& value, const std::string& path) {
    if (!value.is_boolean()) Fail(path, "expected true or false");
    return value.get<bool>();
}

// Reads a whole number within `low` and `high`, both included. A number written with a fraction,
// such as 5.0, is stored by the library as floating point and is refused even though its value is
// whole.
std::int64_t ReadInteger(const Json& value, const std::string& path, std::int64_t low, std::int64_t high) {
    if (!value.is_number_integer()) Fail(path, "expected an integer");
    // An unsigned value beyond the signed 64-bit range turns negative in this conversion. The
    // callers pass a `low` of 0 or 1, so the range check below still refuses it; a caller with a
    // negative `low` would lose that protection.
    const std::int64_t number = value.get<std::int64_t>();
    if (number < low || number > high) {
        Fail(path, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return number;
}

// Hex digits, optionally separated by spaces; every byte has two digits.
Bytes ReadHex(const Json& value, const std::string& path) {
    if (!value.is_string()) Fail(path, "expected a hex string");
    const std::string text = value.get<std::string>();
    Bytes bytes;
    std::size_t i = 0;
    // Takes two digits per step and skips spaces only between pairs. "12 00" and "1200" both give
    // the bytes 0x12 and 0x00, while "1 2" fails because a space follows the first digit. An empty
    // or all-space string gives no bytes, which callers must refuse if they need some.
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // The length test comes first so that text[i + 1] is read only when it exists; a lone last
        // digit ends here. The casts to unsigned char are needed because the character functions
        // are undefined for negative values, which bytes of non-ASCII text can have.
        if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            Fail(path, "bad hex \"" + text + "\"");
        }
        // std::stoi cannot throw here, as both characters are known to be hex digits and two of
        // them give at most 255.
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The size counts decoded bytes, not characters, so spaces in the text make no difference. Callers
// index or copy the result without further checks and depend on this exact count.
Bytes ReadHexOfSize(const Json& value, const std::string& path, std::size_t size) {
    Bytes bytes = ReadHex(value, path);
    if (bytes.size() != size) Fail(path, "expected " + std::to_string(size) + " hex byte(s)");
    return bytes;
}

// Index 0 exists because ReadHexOfSize has already refused anything but a single byte.
std::uint8_t ReadHexByte(const Json& value, const std::string& path) { return ReadHexOfSize(value, path, 1)[0]; }

// Tells the word "reject" from a regular value, for keys that take either. Anything else,
// including "Reject" or a number, goes on to the key's normal reader, which then reports it.
bool IsReject(const Json& value) { return value.is_string() && value.get<std::string>() == "reject"; }

template <typename T>
T ReadChoice(const Json& value, const std::string& path, std::initializer_list<std::pair<const char*, T>> choices) {
    // The kind is tested first because asking the library for a string from another kind throws
    // its own exception, which would carry no JSON path.
    if (value.is_string()) {
        for (const auto& [name, result] : choices) {
            if (value.get<std::string>() == name) return result;
        }
    }
    // Reached for an unknown word and for a value that is not a string alike. The accepted words
    // are joined in the order of the caller's table, giving for example "expected one of accept,
    // reject", so a new table entry shows up in the message by itself.
    std::string names;
    for (const auto& choice : choices) names += (names.empty() ? "" : ", ") + std::string(choice.first);
    Fail(path, "expected one of " + names);
}

// The element count is checked before the loop, so value[i] stays within the array for all three
// positions.
StorageNumberSpec ReadStorageNumber(const Json& value, const std::string& path) {
    if (!value.is_array() || value.size() != 3) Fail(path, "expected an array of 3 integers");
    StorageNumberSpec number{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The limit of 4294967295 fits the signed 64-bit range ReadInteger compares in, so the
        // check is exact and the cast to 32 bits loses nothing.
        number[i] = static_cast<std::uint32_t>(
            ReadInteger(value[i], Element(path, i), 0, std::numeric_limits<std::uint32_t>::max()));
    }
    return number;
}

// Calls `read` for each present key of `object`.
void ForKey(const Json& object, const char* key, const std::string& path,
            const std::function<void(const Json&, const std::string&)>& read) {
    // An absent key skips `read`, which leaves the field as its spec was constructed; this is how
    // optional keys work throughout. A null counts as present and reaches `read`, so it is an
    // error unless that reader accepts null. `read` runs before ForKey returns, so the callbacks
    // may capture locals by reference.
    if (const Json* value = Find(object, key)) read(*value, Member(path, key));
}

// Returns a reference into `object` and never a missing value. The error path includes the absent
// key, for example "$.devices[0].path: missing required key".
const Json& Required(const Json& object, const char* key, const std::string& path) {
    const Json* value = Find(object, key);
    if (value == nullptr) Fail(Member(path, key), "missing required key");
    return *value;
}

// Accepts the word "reject" or an object with both keys. The word returns the spec as constructed;
// the object form clears `reject` and fills in the answer.
ChipIdReplySpec ReadChipIdReply(const Json& value, const std::string& path) {
    ChipIdReplySpec reply;
    if (IsReject(value)) return reply;
    ExpectObject(value, path, {"signature", "number"});
    reply.reject = false;
    const Bytes signature = ReadHexOfSize(Required(value, "signature", path), Member(path, "signature"), 2);
    reply.signature = {signature[0], signature[1]};
    // Three bytes is an upper limit only: a shorter number, even an empty one, is taken as it is.
    reply.number = ReadString(Required(value, "number", path), Member(path, "number"), 3);
    return reply;
}

// No key is required here, so an empty object is a valid page that keeps its constructed values.
// The key "default" is stored in `defaults`, since the former is a C++ keyword.
ConfigPageSpec ReadConfigPage(const Json& value, const std::string& path) {
    ExpectObject(value, path,
                 {"current", "saved", "default", "changeable", "parameters", "lockedBits", "replyHead", "savePages"});
    ConfigPageSpec page;
    ForKey(value, "current", path, [&](const Json& v, const std::string& p) { page.current = ReadHexByte(v, p); });
    ForKey(value, "saved", path, [&](const Json& v, const std::string& p) { page.saved = ReadHexByte(v, p); });
    ForKey(value, "default", path, [&](const Json& v, const std::string& p) { page.defaults = ReadHexByte(v, p); });
    ForKey(value, "changeable", path,
           [&](const Json& v, const std::string& p) { page.changeable = ReadHexByte(v, p); });
    ForKey(value, "parameters", path, [&](const Json& v, const std::string& p) {
        // std::copy does not check the room at its destination, so the fixed count of 5 is what
        // bounds the write. Change it together with the size of `parameters`; `replyHead` below
        // depends on its count of 6 in the same way.
        const Bytes bytes = ReadHexOfSize(v, p, 5);
        std::copy(bytes.begin(), bytes.end(), page.parameters.begin());
    });
    ForKey(value, "lockedBits", path, [&](const Json& v, const std::string& p) {
        // The two words become one flag: "keep" sets it and "reject" clears it. Since ReadChoice
        // names the words in its message, a third behavior would need another type than bool.
        page.keepLockedBits = ReadChoice<bool>(v, p, {{"reject", false}, {"keep", true}});
    });
    ForKey(value, "replyHead", path, [&](const Json& v, const std::string& p) {
        const Bytes bytes = ReadHexOfSize(v, p, 6);
        std::copy(bytes.begin(), bytes.end(), page.replyHead.begin());
    });
    ForKey(value, "savePages", path, [&](const Json& v, const std::string& p) {
        page.ignoreSave = ReadChoice<bool>(v, p, {{"accept", false}, {"ignore", true}});
    });
    return page;
}

// Used for keys rather than values: the size test guards both index accesses and makes a longer
// hex text fail instead of matching by its start.
bool IsHexPair(const std::string& text) {
    return text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
           std::isxdigit(static_cast<unsigned char>(text[1]));
}

// ExpectObject does not fit here because the keys are partly open: besides the four named ones,
// two hex digits or "id" plus two hex digits are keys as well. The loop therefore sorts each key
// itself. The word "reject" is handled by ReadBridge before this is called.
FlashSpec ReadFlash(const Json& value, const std::string& path) {
    if (!value.is_object()) Fail(path, "expected an object or \"reject\"");
    FlashSpec flash;
    for (const auto& [key, item] : value.items()) {
        const std::string itemPath = Member(path, key);
        if (key == "status") {
            flash.status = ReadHexByte(item, itemPath);
        } else if (key == "writeEnableReads") {
            flash.writeEnableReads = static_cast<int>(ReadInteger(item, itemPath, 0, 1000000));
        } else if (key == "writeStatusReads") {
            flash.writeStatusReads = static_cast<int>(ReadInteger(item, itemPath, 0, 1000000));
        } else if (key == "statusWritesTaken") {
            flash.statusWritesTaken = static_cast<int>(ReadInteger(item, itemPath, 0, 1000000));
        } else if (IsHexPair(key)) {
            // The key itself is the index: "0A" stores its 4 bytes under 0x0A. "0a" is a different
            // JSON key for the same slot; keys come in sorted order with capitals first, so the
            // lower-case one would overwrite the other.
            flash.readReplies[static_cast<std::uint8_t>(std::stoi(key, nullptr, 16))] = ReadHexOfSize(item, itemPath, 4);
        } else if (key.size() == 4 && key.compare(0, 2, "id") == 0 && IsHexPair(key.substr(2))) {
            flash.readIdReplies[static_cast<std::uint8_t>(std::stoi(key.substr(2), nullptr, 16))] =
                ReadHexOfSize(item, itemPath, 3);
        } else {
            // Same wording as in ExpectObject, so an unknown key reads the same wherever it
            // stands.
            Fail(itemPath, "unknown key");
        }
    }
    return flash;
}

// The lengths for the three text fields are upper limits; shorter texts are stored without
// padding.
PortDriveSpec ReadPortDrive(const Json& value, const std::string& path) {
    ExpectObject(value, path, {"model", "serial", "firmware", "packet", "smart"});
    PortDriveSpec drive;
    ForKey(value, "model", path, [&](const Json& v, const std::string& p) { drive.model = ReadString(v, p, 40); });
    ForKey(value, "serial", path, [&](const Json& v, const std::string& p) { drive.serial = ReadString(v, p, 20); });
    ForKey(value, "firmware", path,
           [&](const Json& v, const std::string& p) { drive.firmware = ReadString(v, p, 8); });
    ForKey(value, "packet", path, [&](const Json& v, const std::string& p) { drive.packet = ReadBool(v, p); });
    ForKey(value, "smart", path, [&](const Json& v, const std::string& p) {
        // The word is stored as text, and the table only limits it to these three spellings. Code
        // that compares `smart` can count on one of them if the key was given.
        drive.smart = ReadChoice<std::string>(v, p, {{"C2", "C2"}, {"2C", "2C"}, {"reject", "reject"}});
    });
    return drive;
}

// Reads a list of byte sequences in document order, repeats included. An empty array is valid and
// gives an empty list.
std::vector<Bytes> ReadPrefixes(const Json& value, const std::string& path) {
    if (!value.is_array()) Fail(path, "expected an array of hex prefixes");
    std::vector<Bytes> prefixes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        Bytes prefix = ReadHex(value[i], Element(path, i));
        // ReadHex accepts text without digits, so emptiness has to be refused here: a prefix of no
        // bytes is the start of every byte sequence.
        if (prefix.empty() || prefix.size() > 16) Fail(Element(path, i), "expected 1 to 16 hex bytes");
        prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

// An object of hex prefix -> count.
std::vector<CountedPrefix> ReadCountedPrefixes(const Json& value, const std::string& path) {
    if (!value.is_object()) Fail(path, "expected an object of hex prefix -> count");
    std::vector<CountedPrefix> prefixes;
    for (const auto& [key, count] : value.items()) {
        const std::string itemPath = Member(path, key);
        // ReadHex takes a JSON value, so the key is wrapped in one to go through the same parser
        // as the values. {"12 00": 2} becomes the bytes 0x12 0x00 with the count 2.
        Bytes prefix = ReadHex(Json(key), itemPath);
        if (prefix.empty() || prefix.size() > 16) Fail(itemPath, "expected 1 to 16 hex bytes");
        // Entries follow the sorted order of the key text, not the order in the document. "1200"
        // and "12 00" are two keys with equal bytes, and both would be added.
        prefixes.push_back({std::move(prefix), static_cast<int>(ReadInteger(count, itemPath, 0, 1'000'000))});
    }
    return prefixes;
}

std::uint16_t ReadHexWord(const Json& value, const std::string& path) {
    const Bytes bytes = ReadHexOfSize(value, path, 2);
    // The first byte written is the high one: "12 34" gives 0x12 << 8 | 0x34 = 0x1234. The shift
    // is done in int, so no bits are lost before the cast.
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The IDs are numbers here, unlike in ReadLinuxUsb, which keeps them as four lower-case digits of
// text.
UsbIdentitySpec ReadUsbIdentity(const Json& value, const std::string& path) {
    ExpectObject(value, path, {"vendorId", "productId", "serial", "uas", "peripheral", "reset"});
    UsbIdentitySpec usb;
    ForKey(value, "vendorId", path, [&](const Json& v, const std::string& p) { usb.vendorId = ReadHexWord(v, p); });
    ForKey(value, "productId", path, [&](const Json& v, const std::string& p) { usb.productId = ReadHexWord(v, p); });
    // A USB string descriptor holds at most 126 characters.
    ForKey(value, "serial", path, [&](const Json& v, const std::string& p) { usb.serial = ReadString(v, p, 126); });
    ForKey(value, "uas", path, [&](const Json& v, const std::string& p) { usb.uas = ReadBool(v, p); });
    ForKey(value, "peripheral", path, [&](const Json& v, const std::string& p) {
        // The document's word for the kind of device is reduced to one flag, so "disk" and an
        // absent key differ only if the spec is constructed with `cdrom` set.
        usb.cdrom = ReadChoice<bool>(v, p, {{"disk", false}, {"cdrom", true}});
    });
    // "reset" is an object of its own with a nested key check. An empty object is valid and leaves
    // `resetAppliesSavedPage` as constructed.
    ForKey(value, "reset", path, [&](const Json& v, const std::string& p) {
        ExpectObject(v, p, {"applies"});
        ForKey(v, "applies", p, [&](const Json& w, const std::string& q) {
            usb.resetAppliesSavedPage = ReadChoice<bool>(w, q, {{"saved page", true}, {"nothing", false}});
        });
    });
    return usb;
}

WindowsHostSpec ReadWindowsHost(const Json& value, const std::string& path) {
    ExpectObject(value, path, {"service", "speed", "hubSupportsSuperSpeed", "connectionV2"});
    WindowsHostSpec host;
    ForKey(value, "service", path, [&](const Json& v, const std::string& p) {
        // A null is accepted and leaves `service` as constructed, just as if the key were absent.
        if (!v.is_null()) host.service = ReadString(v, p, 64);
    });
    ForKey(value, "speed", path, [&](const Json& v, const std::string& p) {
        // Here a null actively clears the field, whatever it held before, which differs from
        // "service" above. The std::optional wrapper gives the two arms of the conditional a
        // common type; a bare string and std::nullopt have none.
        host.speed = v.is_null() ? std::nullopt
                                 : std::optional(ReadChoice<std::string>(
                                       v, p, {{"low", "low"}, {"full", "full"}, {"high", "high"}, {"super", "super"},
                                              {"superPlus", "superPlus"}}));
    });
    ForKey(value, "hubSupportsSuperSpeed", path,
           [&](const Json& v, const std::string& p) { host.hubSupportsSuperSpeed = ReadBool(v, p); });
    ForKey(value, "connectionV2", path, [&](const Json& v, const std::string& p) { host.connectionV2 = ReadBool(v, p); });
    return host;
}

// Reads one bridge, with all keys optional. Keys that allow "reject" come in two forms:
// "chipRevision", "bridgeInfo" and "portStatus" then leave their field as constructed, while
// "configPage" and "flash" set theirs to no value. A new key must be added to the list below as
// well as read, or ExpectObject refuses it.
BridgeSpec ReadBridge(const Json& value, const std::string& path) {
    ExpectObject(value, path,
                 {"vendor", "product", "revision", "chipId", "chipIdQuery", "chipRevision", "bridgeInfo",
                  "vendorMode", "configPage", "flash", "ataPassThrough", "portStatus", "ports", "readToc", "reject",
                  "timeout", "timeoutFirst", "rejectFirst", "hangAfter", "failAfterData", "slow", "usb", "host"});
    BridgeSpec bridge;
    ForKey(value, "vendor", path, [&](const Json& v, const std::string& p) { bridge.vendor = ReadString(v, p, 8); });
    ForKey(value, "product", path,
           [&](const Json& v, const std::string& p) { bridge.product = ReadString(v, p, 16); });
    ForKey(value, "revision", path,
           [&](const Json& v, const std::string& p) { bridge.revision = ReadString(v, p, 4); });
    ForKey(value, "chipId", path, [&](const Json& v, const std::string& p) {
        bridge.chipId = ReadString(v, p, 4);
        // ReadString has already refused more than 4, so this catches the shorter ones and makes
        // the length exact.
        if (bridge.chipId.size() != 4) Fail(p, "expected 4 characters");
    });
    ForKey(value, "chipIdQuery", path, [&](const Json& v, const std::string& p) {
        ExpectObject(v, p, {"FE", "E0"});
        ForKey(v, "FE", p, [&](const Json& r, const std::string& rp) { bridge.chipIdFE = ReadChipIdReply(r, rp); });
        ForKey(v, "E0", p, [&](const Json& r, const std::string& rp) { bridge.chipIdE0 = ReadChipIdReply(r, rp); });
    });
    ForKey(value, "chipRevision", path, [&](const Json& v, const std::string& p) {
        if (!IsReject(v)) bridge.chipRevision = ReadString(v, p, 40);
    });
    ForKey(value, "bridgeInfo", path, [&](const Json& v, const std::string& p) {
        if (!IsReject(v)) bridge.bridgeInfo = static_cast<std::uint8_t>(ReadInteger(v, p, 0, 255));
    });
    ForKey(value, "vendorMode", path, [&](const Json& v, const std::string& p) {
        bridge.vendorModeAccept = ReadChoice<bool>(v, p, {{"accept", true}, {"reject", false}});
    });
    ForKey(value, "configPage", path, [&](const Json& v, const std::string& p) {
        // Assigning std::nullopt matters if the spec is constructed with a page: "reject" then
        // removes it, while leaving the key out keeps it. "flash" works the same way.
        bridge.configPage = IsReject(v) ? std::nullopt : std::optional(ReadConfigPage(v, p));
    });
    ForKey(value, "flash", path, [&](const Json& v, const std::string& p) {
        bridge.flash = IsReject(v) ? std::nullopt : std::optional(ReadFlash(v, p));
    });
    ForKey(value, "ataPassThrough", path,
           [&](const Json& v, const std::string& p) { bridge.ataPassThrough = ReadBool(v, p); });
    ForKey(value, "portStatus", path, [&](const Json& v, const std::string& p) {
        if (!IsReject(v)) bridge.portStatus = ReadHexByte(v, p);
    });
    ForKey(value, "ports", path, [&](const Json& v, const std::string& p) {
        // Exactly two entries are needed, even when a port is empty: [null, {...}] fills only the
        // second one. The position in the array is the index into `ports`, so an empty first port
        // cannot simply be left out.
        if (!v.is_array() || v.size() != 2) Fail(p, "expected an array of 2 drives or nulls");
        for (std::size_t i = 0; i < 2; ++i) {
            if (!v[i].is_null()) bridge.ports[i] = ReadPortDrive(v[i], Element(p, i));
        }
    });
    ForKey(value, "readToc", path, [&](const Json& v, const std::string& p) { bridge.readToc = ReadBool(v, p); });
    ForKey(value, "reject", path, [&](const Json& v, const std::string& p) { bridge.reject = ReadPrefixes(v, p); });
    ForKey(value, "timeout", path, [&](const Json& v, const std::string& p) { bridge.timeout = ReadPrefixes(v, p); });
    ForKey(value, "timeoutFirst", path,
           [&](const Json& v, const std::string& p) { bridge.timeoutFirst = ReadCountedPrefixes(v, p); });
    ForKey(value, "rejectFirst", path,
           [&](const Json& v, const std::string& p) { bridge.rejectFirst = ReadCountedPrefixes(v, p); });
    ForKey(value, "hangAfter", path, [&](const Json& v, const std::string& p) {
        bridge.hangAfter = static_cast<int>(ReadInteger(v, p, 0, 1'000'000));
    });
    ForKey(value, "failAfterData", path,
           [&](const Json& v, const std::string& p) { bridge.failAfterData = ReadPrefixes(v, p); });
    // Like ReadCountedPrefixes, with the hex text as the key, but the number is a time of 0 to
    // 60000 milliseconds and the result is a list of pairs. Entries are appended in the sorted
    // order of the keys.
    ForKey(value, "slow", path, [&](const Json& v, const std::string& p) {
        if (!v.is_object()) Fail(p, "expected an object of hex prefixes and milliseconds");
        for (const auto& [key, ms] : v.items()) {
            const std::string at = p + "." + key;
            Bytes prefix = ReadHex(Json(key), at);
            if (prefix.empty() || prefix.size() > 16) Fail(at, "expected 1 to 16 hex bytes");
            bridge.slow.emplace_back(std::move(prefix), static_cast<std::uint32_t>(ReadInteger(ms, at, 0, 60000)));
        }
    });
    ForKey(value, "usb", path, [&](const Json& v, const std::string& p) { bridge.usb = ReadUsbIdentity(v, p); });
    ForKey(value, "host", path, [&](const Json& v, const std::string& p) { bridge.host = ReadWindowsHost(v, p); });
    return bridge;
}

// Resolves a reference to a bridge by checking that the name is already in `scenario.bridges`.
// That table must be complete before any caller runs, which is why ParseScenario reads "bridges"
// ahead of devices, drives and the Linux machine.
std::string ReadBridgeName(const Json& value, const std::string& path, const Scenario& scenario) {
    // No length limit is needed: a name of any size that is not in the table is refused by the
    // next line.
    std::string name = ReadString(value, path, std::numeric_limits<std::size_t>::max());
    if (!scenario.bridges.contains(name)) Fail(path, "unknown bridge \"" + name + "\"");
    return name;
}

// Paths and IDs stay within what Windows itself hands out.
constexpr std::size_t MaxTextLength = 4096;

// Only "class" and "path" are required. `scenario` is used solely to look up the bridge name, and
// the device stores that name, not the bridge.
DeviceSpec ReadDevice(const Json& value, const std::string& path, const Scenario& scenario) {
    ExpectObject(value, path,
                 {"class", "path", "instanceId", "parentId", "storageNumber", "bridge", "detailFails", "unopenable"});
    DeviceSpec device;
    device.interfaceClass = ReadChoice<InterfaceClass>(Required(value, "class", path), Member(path, "class"),
                                                       {{"disk", InterfaceClass::Disk},
                                                        {"cdrom", InterfaceClass::Cdrom},
                                                        {"enclosure", InterfaceClass::Enclosure},
                                                        {"ses", InterfaceClass::Ses}});
    device.path = ReadString(Required(value, "path", path), Member(path, "path"), MaxTextLength);
    ForKey(value, "instanceId", path,
           [&](const Json& v, const std::string& p) { device.instanceId = ReadString(v, p, MaxTextLength); });
    ForKey(value, "parentId", path,
           [&](const Json& v, const std::string& p) { device.parentId = ReadString(v, p, MaxTextLength); });
    ForKey(value, "storageNumber", path,
           [&](const Json& v, const std::string& p) { device.storageNumber = ReadStorageNumber(v, p); });
    ForKey(value, "bridge", path,
           [&](const Json& v, const std::string& p) { device.bridge = ReadBridgeName(v, p, scenario); });
    ForKey(value, "detailFails", path,
           [&](const Json& v, const std::string& p) { device.detailFails = ReadBool(v, p); });
    ForKey(value, "unopenable", path,
           [&](const Json& v, const std::string& p) { device.unopenable = ReadBool(v, p); });
    return device;
}

// The class words here are "diskdrive" and "cdromdrive", distinct from the "disk" and "cdrom" of
// ReadDevice; the "unavailable" list accepts both sets.
DevnodeSpec ReadDevnode(const Json& value, const std::string& path) {
    ExpectObject(value, path, {"setupClass", "instanceId", "parentId"});
    DevnodeSpec node;
    node.setupClass = ReadChoice<SetupClass>(Required(value, "setupClass", path), Member(path, "setupClass"),
                                             {{"diskdrive", SetupClass::DiskDrive},
                                              {"cdromdrive", SetupClass::CdromDrive}});
    node.instanceId = ReadString(Required(value, "instanceId", path), Member(path, "instanceId"), MaxTextLength);
    ForKey(value, "parentId", path,
           [&](const Json& v, const std::string& p) { node.parentId = ReadString(v, p, MaxTextLength); });
    return node;
}

DriveSpec ReadDrive(const Json& value, const std::string& path, const Scenario& scenario) {
    ExpectObject(value, path, {"letter", "type", "storageNumber", "bridge", "port", "appearsAfterMaskReads"});
    DriveSpec drive;
    const std::string letterPath = Member(path, "letter");
    const std::string letter = ReadString(Required(value, "letter", path), letterPath, 1);
    // The size test has to come first, since an empty string passes ReadString and has no letter
    // to look at. Lower case is refused instead of converted, so the search for duplicate letters
    // in ParseScenario can compare the characters directly.
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') Fail(letterPath, "expected a letter \"A\" to \"Z\"");
    drive.letter = letter[0];
    ForKey(value, "type", path, [&](const Json& v, const std::string& p) {
        // The numbers are those the Windows function GetDriveType returns, so they must not be
        // renumbered or reordered.
        drive.type = ReadChoice<std::uint32_t>(
            v, p, {{"unknown", 0}, {"noroot", 1}, {"removable", 2}, {"fixed", 3}, {"remote", 4}, {"cdrom", 5},
                   {"ramdisk", 6}});
    });
    ForKey(value, "storageNumber", path,
           [&](const Json& v, const std::string& p) { drive.storageNumber = ReadStorageNumber(v, p); });
    ForKey(value, "bridge", path,
           [&](const Json& v, const std::string& p) { drive.bridge = ReadBridgeName(v, p, scenario); });
    ForKey(value, "port", path,
           [&](const Json& v, const std::string& p) { drive.port = static_cast<int>(ReadInteger(v, p, 0, 1)); });
    ForKey(value, "appearsAfterMaskReads", path, [&](const Json& v, const std::string& p) {
        drive.appearsAfterMaskReads = static_cast<int>(ReadInteger(v, p, 0, 1000000));
    });
    return drive;
}

// Hands back the same reference after the check, so a caller can test and name the array in one
// step. An empty array passes.
const Json& ReadArray(const Json& value, const std::string& path) {
    if (!value.is_array()) Fail(path, "expected an array");
    return value;
}

VolumeSpec ReadVolume(const Json& value, const std::string& path) {
    ExpectObject(value, path, {"name", "storageNumber", "mountPoints", "diskExtents"});
    VolumeSpec volume;
    const std::string namePath = Member(path, "name");
    volume.name = ReadString(Required(value, "name", path), namePath, MaxTextLength);
    // Without the C++ escapes this is \\?\Volume{, 11 characters long.
    const std::string prefix = "\\\\?\\Volume{";
    // rfind with position 0 tests only the start of the name. The size must be at least 13, the
    // prefix plus the closing brace and backslash, so the two parts cannot overlap. As a short
    // name already fails the earlier tests, size() - 2 does not wrap around. What stands between
    // the braces is not looked at.
    if (volume.name.rfind(prefix, 0) != 0 || volume.name.size() < prefix.size() + 2 ||
        volume.name.compare(volume.name.size() - 2, 2, "}\\") != 0) {
        Fail(namePath, "expected a volume name \"\\\\?\\Volume{...}\\\"");
    }
    ForKey(value, "storageNumber", path,
           [&](const Json& v, const std::string& p) { volume.storageNumber = ReadStorageNumber(v, p); });
    ForKey(value, "mountPoints", path, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string point = ReadString(items[i], Element(p, i), 260);
            // The length test comes first so that point[1] and point.back() exist. The shortest
            // accepted form is a drive root such as "E:\", and the final backslash is required for
            // folders too.
            if (point.size() < 3 || point[1] != ':' || point.back() != '\\') {
                Fail(Element(p, i), "expected a path such as \"E:\\\" or \"C:\\Mounts\\Backup\\\"");
            }
            volume.mountPoints.push_back(std::move(point));
        }
    });
    ForKey(value, "diskExtents", path, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        // The list is built aside and assigned at the end, so an empty array still assigns an
        // empty list, while an absent key leaves `diskExtents` as constructed.
        std::vector<std::uint32_t> disks;
        for (std::size_t i = 0; i < items.size(); ++i) {
            disks.push_back(static_cast<std::uint32_t>(
                ReadInteger(items[i], Element(p, i), 0, std::numeric_limits<std::uint32_t>::max())));
        }
        volume.diskExtents = std::move(disks);
    });
    return volume;
}

// A text of at most `maxLength` characters, each one `allowed` accepts.
std::string ReadWord(const Json& value, const std::string& path, std::size_t maxLength, bool (*allowed)(char),
                     const char* shape) {
    std::string text = ReadString(value, path, maxLength);
    // std::all_of is true for an empty range, so emptiness needs its own test. Callers rely on it
    // when they look at the first character without checking the length. `shape` completes the
    // message after "expected".
    if (text.empty() || !std::all_of(text.begin(), text.end(), allowed)) Fail(path, std::string("expected ") + shape);
    return text;
}

// Plain character ranges keep the answer independent of the C locale, and leave out capitals, '/'
// and '.'.
bool LowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool HolderCharacter(char c) { return LowerOrDigit(c) || c == '-'; }
// Checks single characters only; ReadUsbPort tests how they are put together.
bool PortCharacter(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool SerialCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
}
// From space to tilde is the printable ASCII range, so spaces are allowed in a mount path; the
// backslash is the one character taken out of it.
bool MountCharacter(char c) { return c >= ' ' && c <= '~' && c != '\\'; }

// Names of the Linux machine's tree: they become file names there, so only
// kernel-like names pass (no '/', no "..").
std::string ReadBlockName(const Json& value, const std::string& path) {
    std::string name = ReadWord(value, path, 31, LowerOrDigit, "a block device name such as \"sdb\" or \"sdb1\"");
    // ReadWord lets a digit come first, so the leading letter is checked here. Index 0 exists
    // because ReadWord refuses an empty text.
    if (name[0] < 'a' || name[0] > 'z') Fail(path, "expected a block device name such as \"sdb\" or \"sdb1\"");
    return name;
}

std::string ReadSgName(const Json& value, const std::string& path) {
    std::string name = ReadWord(value, path, 8, LowerOrDigit, "an sg device name such as \"sg1\"");
    // The length test does two jobs: it keeps begin() + 2 inside the text, and it refuses a bare
    // "sg", whose empty digit range std::all_of would accept. With the limit of 8, up to six
    // digits can follow.
    if (name.size() < 3 || name.rfind("sg", 0) != 0 ||
        !std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        Fail(path, "expected an sg device name such as \"sg1\"");
    }
    return name;
}

std::string ReadUsbPort(const Json& value, const std::string& path) {
    const char* shape = "a USB port path such as \"2-1\" or \"2-1.4\"";
    const std::string port = ReadWord(value, path, 32, PortCharacter, shape);
    const std::size_t dash = port.find('-');
    // True for exactly one dash: one is found, and a second search starting behind it finds
    // nothing.
    bool good = dash != std::string::npos && port.find('-', dash + 1) == std::string::npos;
    // Numbers from 1, one dash after the bus, dots between the ports.
    for (std::size_t start = 0; good && start <= port.size();) {
        // Without another separator find_first_of gives npos, and std::min cuts that back to the
        // end of the text.
        const std::size_t end = std::min(port.find_first_of("-.", start), port.size());
        // A number has one to three digits and no leading zero. The test for a non-empty number
        // comes first, so port[start] is read only when a character is there.
        good = end > start && end - start <= 3 && port[start] != '0';
        start = end + 1;
    }
    if (!good) Fail(path, shape);
    return port;
}

std::string ReadUsbId(const Json& value, const std::string& path) {
    std::string id = ReadWord(value, path, 4, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; },
                              "four hex digits");
    // ReadWord limits the length to 4, so this refuses only the shorter ones; "AB" has to be
    // written "00AB".
    if (id.size() != 4) Fail(path, "expected four hex digits");
    // Capitals are folded so that one ID has one spelling: "00AB" is stored as "00ab".
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// All keys are optional, but the order of the reads below matters, because "partitions" looks at
// the `block` already read. The order of the keys in the document does not.
LinuxUnitSpec ReadLinuxUnit(const Json& value, const std::string& path, const Scenario& scenario) {
    ExpectObject(value, path,
                 {"lun", "type", "vendor", "sg", "block", "partitions", "bridge", "bridgePort", "unopenable"});
    LinuxUnitSpec unit;
    ForKey(value, "lun", path,
           [&](const Json& v, const std::string& p) { unit.lun = static_cast<unsigned>(ReadInteger(v, p, 0, 7)); });
    ForKey(value, "type", path, [&](const Json& v, const std::string& p) {
        // The values are the SCSI peripheral device type codes, so they are fixed by that
        // standard.
        unit.type = ReadChoice<int>(v, p, {{"disk", 0x00}, {"cdrom", 0x05}, {"enclosure", 0x0D}});
    });
    ForKey(value, "vendor", path, [&](const Json& v, const std::string& p) {
        unit.vendor = ReadWord(v, p, 8, SerialCharacter, "1 to 8 letters, digits, '.', '_' or '-'");
    });
    ForKey(value, "sg", path, [&](const Json& v, const std::string& p) { unit.sg = ReadSgName(v, p); });
    ForKey(value, "block", path, [&](const Json& v, const std::string& p) { unit.block = ReadBlockName(v, p); });
    ForKey(value, "partitions", path, [&](const Json& v, const std::string& p) {
        // Depends on "block" having been read above; with the two reads swapped, any list of
        // partitions would fail here. Even an empty list is refused without a block device.
        if (unit.block.empty()) Fail(p, "partitions need a block device");
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            unit.partitions.push_back(ReadBlockName(items[i], Element(p, i)));
        }
    });
    ForKey(value, "bridge", path,
           [&](const Json& v, const std::string& p) { unit.bridge = ReadBridgeName(v, p, scenario); });
    ForKey(value, "bridgePort", path,
           [&](const Json& v, const std::string& p) { unit.bridgePort = static_cast<int>(ReadInteger(v, p, 0, 1)); });
    ForKey(value, "unopenable", path, [&](const Json& v, const std::string& p) { unit.unopenable = ReadBool(v, p); });
    return unit;
}

// Speeds and states are kept as text and must be strings in the document: "480" is accepted, the
// number 480 is not. Absent keys leave the constructed values.
LinuxHostSpec ReadLinuxHost(const Json& value, const std::string& path) {
    ExpectObject(value, path, {"speed", "superSpeedPeer", "uasOffered", "lpm", "noLpmQuirk", "control",
                               "runtimeStatus", "autosuspend"});
    LinuxHostSpec host;
    ForKey(value, "speed", path, [&](const Json& v, const std::string& p) {
        host.speed = ReadChoice<std::string>(
            v, p, {{"1.5", "1.5"}, {"12", "12"}, {"480", "480"}, {"5000", "5000"}, {"10000", "10000"}, {"20000", "20000"}});
    });
    ForKey(value, "superSpeedPeer", path, [&](const Json& v, const std::string& p) { host.superSpeedPeer = ReadBool(v, p); });
    ForKey(value, "uasOffered", path, [&](const Json& v, const std::string& p) { host.uasOffered = ReadBool(v, p); });
    ForKey(value, "lpm", path, [&](const Json& v, const std::string& p) {
        // The word "absent" turns link power management off as a whole and returns, so `u1`, `u2`
        // and `lpmPermit` keep their constructed values. Any other string goes on to ExpectObject
        // and fails there as not being an object.
        if (v.is_string() && v.get<std::string>() == "absent") {
            host.lpm = false;
            return;
        }
        ExpectObject(v, p, {"u1", "u2", "permit"});
        ForKey(v, "u1", p, [&](const Json& u, const std::string& up) { host.u1 = ReadBool(u, up); });
        ForKey(v, "u2", p, [&](const Json& u, const std::string& up) { host.u2 = ReadBool(u, up); });
        ForKey(v, "permit", p, [&](const Json& u, const std::string& up) {
            host.lpmPermit = ReadChoice<std::string>(u, up, {{"0", "0"}, {"u1", "u1"}, {"u2", "u2"}, {"u1_u2", "u1_u2"}});
        });
    });
    ForKey(value, "noLpmQuirk", path, [&](const Json& v, const std::string& p) { host.noLpmQuirk = ReadBool(v, p); });
    ForKey(value, "control", path, [&](const Json& v, const std::string& p) {
        host.control = ReadChoice<std::string>(v, p, {{"auto", "auto"}, {"on", "on"}});
    });
    ForKey(value, "runtimeStatus", path, [&](const Json& v, const std::string& p) {
        host.runtimeStatus = ReadChoice<std::string>(
            v, p, {{"active", "active"}, {"suspended", "suspended"}, {"unsupported", "unsupported"}});
    });
    ForKey(value, "autosuspend", path, [&](const Json& v, const std::string& p) { host.autosuspend = ReadBool(v, p); });
    return host;
}

// "port" and "units" are required. Uniqueness of ports and names is not checked here, since that
// needs the other devices; ReadLinuxMachine does it once this returns.
LinuxUsbSpec ReadLinuxUsb(const Json& value, const std::string& path, const Scenario& scenario) {
    ExpectObject(value, path, {"port", "vendorId", "productId", "serial", "uas", "units", "host", "reset"});
    LinuxUsbSpec usb;
    usb.port = ReadUsbPort(Required(value, "port", path), Member(path, "port"));
    ForKey(value, "vendorId", path, [&](const Json& v, const std::string& p) { usb.vendorId = ReadUsbId(v, p); });
    ForKey(value, "productId", path, [&](const Json& v, const std::string& p) { usb.productId = ReadUsbId(v, p); });
    ForKey(value, "serial", path, [&](const Json& v, const std::string& p) {
        usb.serial = ReadWord(v, p, 126, SerialCharacter, "1 to 126 letters, digits, '.', '_' or '-'");
    });
    ForKey(value, "uas", path, [&](const Json& v, const std::string& p) { usb.uas = ReadBool(v, p); });
    ForKey(value, "host", path, [&](const Json& v, const std::string& p) { usb.host = ReadLinuxHost(v, p); });
    ForKey(value, "reset", path, [&](const Json& v, const std::string& p) {
        ExpectObject(v, p, {"applies", "speed"});
        ForKey(v, "applies", p, [&](const Json& w, const std::string& q) {
            usb.resetAppliesSavedPage = ReadChoice<bool>(w, q, {{"saved page", true}, {"nothing", false}});
        });
        ForKey(v, "speed", p, [&](const Json& w, const std::string& q) {
            // The same list of speeds as in ReadLinuxHost; a speed added to one has to be added to
            // the other to be usable both before and after a reset.
            usb.speedAfterReset = ReadChoice<std::string>(
                w, q, {{"1.5", "1.5"}, {"12", "12"}, {"480", "480"}, {"5000", "5000"}, {"10000", "10000"}, {"20000", "20000"}});
        });
    });
    const std::string unitsPath = Member(path, "units");
    // The key must be there, but an empty array is valid and describes a device without units.
    const Json& units = ReadArray(Required(value, "units", path), unitsPath);
    for (std::size_t i = 0; i < units.size(); ++i) {
        usb.units.push_back(ReadLinuxUnit(units[i], Element(unitsPath, i), scenario));
    }
    return usb;
}

// Reads a list of `first` → `second` pairs, each an object of the two keys.
template <typename ReadSecond>
std::vector<std::pair<std::string, std::string>> ReadNamePairs(const Json& value, const std::string& path,
                                                               const char* first, const char* second,
                                                               ReadSecond readSecond) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const Json& items = ReadArray(value, path);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string at = Element(path, i);
        ExpectObject(items[i], at, {first, second});
        std::string name = ReadBlockName(Required(items[i], first, at), Member(at, first));
        // `readSecond` is called with the value and its path and returns the checked text, so each
        // caller sets its own rule for the second key, while the first is held to block name
        // rules. Order and repeats are kept; callers that need unique names check them afterwards.
        pairs.emplace_back(std::move(name), readSecond(Required(items[i], second, at), Member(at, second)));
    }
    return pairs;
}

// Reads the machine in two phases. "usb", "sata" and "nvme" come first and collect the names of
// its block devices; "mounts", "holders", "swaps" and "busy" come after and may only refer to
// those names. Moving a read from one phase to the other breaks the lookups.
LinuxMachineSpec ReadLinuxMachine(const Json& value, const std::string& path, const Scenario& scenario) {
    ExpectObject(value, path,
                 {"usb", "sata", "nvme", "mounts", "holders", "swaps", "busy", "usbStorageQuirks", "kernelCommandLine"});
    LinuxMachineSpec machine;
    // Lines of printable text, as the kernel keeps them.
    const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
    ForKey(value, "usbStorageQuirks", path, [&](const Json& v, const std::string& p) {
        machine.usbStorageQuirks = ReadString(v, p, 127);
        // Refuses line breaks and other control characters as well as non-ASCII bytes. An empty
        // text passes, since std::all_of is true for it.
        if (!std::all_of(machine.usbStorageQuirks.begin(), machine.usbStorageQuirks.end(), printable)) {
            Fail(p, "expected printable ASCII");
        }
    });
    ForKey(value, "kernelCommandLine", path, [&](const Json& v, const std::string& p) {
        machine.kernelCommandLine = ReadString(v, p, 4095);
        if (!std::all_of(machine.kernelCommandLine.begin(), machine.kernelCommandLine.end(), printable)) {
            Fail(p, "expected printable ASCII");
        }
    });
    // These sets span the whole machine, not one device. Disks and partitions share `blocks`, so
    // "sdb1" cannot be a partition of one device and the disk of another.
    std::set<std::string> blocks, sgs, ports;
    const auto newName = [](std::set<std::string>& names, const std::string& name, const std::string& at) {
        // insert reports in `second` whether the name was new, so the test and the registration
        // are one step.
        if (!names.insert(name).second) Fail(at, "\"" + name + "\" is named twice");
    };
    ForKey(value, "usb", path, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string at = Element(p, i);
            LinuxUsbSpec usb = ReadLinuxUsb(items[i], at, scenario);
            // The port is added before the loop below, which therefore also compares it with
            // itself. That does no harm, because `behind` needs a further "." and more after the
            // hub's port.
            newName(ports, usb.port, Member(at, "port"));
            // A port on the way to another device is a hub's, not a storage device's.
            for (const std::string& port : ports) {
                const auto behind = [](const std::string& hub, const std::string& device) {
                    // The dot keeps whole numbers apart: "2-1.4" lies behind "2-1", but "2-10"
                    // does not, although it starts with the same characters.
                    return device.rfind(hub + ".", 0) == 0;
                };
                // Both directions are tested because devices may be listed in any order, the
                // nearer port first or last.
                if (behind(port, usb.port) || behind(usb.port, port)) {
                    Fail(Member(at, "port"), "\"" + usb.port + "\" and \"" + port +
                                                 "\": a port on the way to another device is a hub");
                }
            }
            for (const LinuxUnitSpec& unit : usb.units) {
                // An empty name means the unit has no such node. It must not be registered, or the
                // second unit without one would count as a duplicate.
                if (!unit.sg.empty()) newName(sgs, unit.sg, Member(at, "units"));
                if (!unit.block.empty()) newName(blocks, unit.block, Member(at, "units"));
                for (const std::string& partition : unit.partitions) newName(blocks, partition, Member(at, "units"));
            }
            // The move comes last because the checks above still read `usb`.
            machine.usb.push_back(std::move(usb));
        }
    });
    ForKey(value, "sata", path, [&](const Json& v, const std::string& p) {
        machine.sata = ReadNamePairs(v, p, "block", "sg", ReadSgName);
        for (const auto& [block, sg] : machine.sata) {
            newName(blocks, block, p);
            newName(sgs, sg, p);
        }
    });
    ForKey(value, "nvme", path, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            machine.nvme.push_back(ReadBlockName(items[i], Element(p, i)));
            newName(blocks, machine.nvme.back(), Element(p, i));
        }
    });
    // Looks a name up in `blocks` by reference, so it sees what has been collected up to the call.
    // It must run only after the USB, SATA and NVMe devices are read, or valid names would be
    // reported as missing.
    const auto known = [&](const std::string& name, const std::string& at) {
        if (blocks.count(name) == 0) Fail(at, "no block device or partition \"" + name + "\" on this machine");
    };
    ForKey(value, "mounts", path, [&](const Json& v, const std::string& p) {
        machine.mounts = ReadNamePairs(v, p, "device", "at", [](const Json& at, const std::string& atPath) {
            std::string point = ReadWord(at, atPath, 255, MountCharacter, "an absolute path of printable characters");
            // MountCharacter allows a slash anywhere, so the leading one is checked apart.
            // ReadWord guarantees a first character.
            if (point[0] != '/') Fail(atPath, "expected an absolute path of printable characters");
            return point;
        });
        // Only the device has to be known. One device may appear in several pairs, so it can be
        // mounted at more than one place.
        for (const auto& mount : machine.mounts) known(mount.first, p);
    });
    ForKey(value, "holders", path, [&](const Json& v, const std::string& p) {
        machine.holders = ReadNamePairs(v, p, "device", "holder", [](const Json& h, const std::string& hPath) {
            return ReadWord(h, hPath, 31, HolderCharacter, "a device name such as \"dm-0\"");
        });
        // The holder's own name, such as "dm-0", is not looked up or registered as a block device;
        // only the device it sits on must exist.
        for (const auto& holder : machine.holders) known(holder.first, p);
    });
    // Both keys hold a plain list of known block names, so one loop reads them into their two
    // targets. The pointers refer to members of `machine`, which outlives the loop.
    for (const auto& [key, list] : {std::pair{"swaps", &machine.swaps}, std::pair{"busy", &machine.busy}}) {
        // `list = list` copies the pointer into the lambda, since a structured binding could not
        // be captured directly before C++20.
        ForKey(value, key, path, [&, list = list](const Json& v, const std::string& p) {
            const Json& items = ReadArray(v, p);
            for (std::size_t i = 0; i < items.size(); ++i) {
                list->push_back(ReadBlockName(items[i], Element(p, i)));
                known(list->back(), Element(p, i));
            }
        });
    }
    return machine;
}

}  // namespace

// Reads the keys in the order of the calls below, whatever their order in the text. "bridges" must
// come before everything that names a bridge. Any failure throws ScenarioError, so a caller gets a
// complete scenario or none.
Scenario ParseScenario(const std::string& jsonText) {
    Json document;
    try {
        document = Json::parse(jsonText);
    } catch (const Json::exception& error) {
        // Not only syntax: a number too large for any type ends the parse too.
        throw ScenarioError(std::string("$: bad JSON: ") + error.what());
    }
    const std::string root = "$";
    // A document whose top level is an array or a plain value fails here with "$: expected an
    // object".
    ExpectObject(document, root,
                 {"windowsDirectory", "bridges", "devices", "drives", "devnodes", "unavailable", "senseWithStatus",
                  "interrupt", "linux", "volumes"});

    Scenario scenario;
    ForKey(document, "windowsDirectory", root, [&](const Json& v, const std::string& p) {
        scenario.windowsDirectory = ReadString(v, p, 511);
        if (scenario.windowsDirectory.empty()) Fail(p, "expected a non-empty path");
    });
    ForKey(document, "bridges", root, [&](const Json& v, const std::string& p) {
        if (!v.is_object()) Fail(p, "expected an object of bridges by name");
        // The key becomes the name that devices, drives and Linux units refer to. The bridge is
        // stored only after it has been read completely.
        for (const auto& [name, bridge] : v.items()) scenario.bridges[name] = ReadBridge(bridge, Member(p, name));
    });
    ForKey(document, "devices", root, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Passing `scenario` while it is still being filled is intended: ReadDevice looks only
            // at its bridges, which are complete by now.
            scenario.devices.push_back(ReadDevice(items[i], Element(p, i), scenario));
        }
    });
    ForKey(document, "drives", root, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            DriveSpec drive = ReadDrive(items[i], Element(p, i), scenario);
            // Compares with the drives accepted so far, so the error points at the later of two
            // equal letters. ReadDrive allows only "A" to "Z", which keeps the list at 26 entries
            // at most.
            for (const DriveSpec& earlier : scenario.drives) {
                if (earlier.letter == drive.letter) {
                    Fail(Member(Element(p, i), "letter"), std::string("duplicate drive letter ") + drive.letter);
                }
            }
            scenario.drives.push_back(drive);
        }
    });
    ForKey(document, "devnodes", root, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) scenario.devnodes.push_back(ReadDevnode(items[i], Element(p, i)));
    });
    ForKey(document, "volumes", root, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) scenario.volumes.push_back(ReadVolume(items[i], Element(p, i)));
    });
    ForKey(document, "senseWithStatus", root,
           [&](const Json& v, const std::string& p) { scenario.senseWithStatus = ReadBool(v, p); });
    ForKey(document, "interrupt", root, [&](const Json& v, const std::string& p) {
        ExpectObject(v, p, {"atCommand", "signal"});
        // Both keys must be present before the reads below: on a const object, operator[] with an
        // absent key is undefined behavior and not an error that could be reported.
        if (!v.contains("atCommand") || !v.contains("signal")) Fail(p, "expected atCommand and signal");
        // Counting starts at 1, so 0 is refused. To have no interruption, the document leaves
        // "interrupt" out.
        scenario.interruptAtCommand = static_cast<int>(ReadInteger(v["atCommand"], p + ".atCommand", 1, 1000000));
        // Linux's numbers, whatever system the simulated PC runs on.
        scenario.interruptSignal = ReadChoice<int>(
            v["signal"], p + ".signal",
            {{"SIGHUP", 1}, {"SIGINT", 2}, {"SIGQUIT", 3}, {"SIGKILL", 9}, {"SIGPIPE", 13}, {"SIGTERM", 15}});
    });
    ForKey(document, "unavailable", root, [&](const Json& v, const std::string& p) {
        const Json& items = ReadArray(v, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Takes the class words of ReadDevice and of ReadDevnode in one list and stores them
            // as text. A class added to either reader needs an entry here before it can be listed
            // as unavailable.
            scenario.unavailable.insert(ReadChoice<std::string>(items[i], Element(p, i),
                                                                {{"disk", "disk"},
                                                                 {"cdrom", "cdrom"},
                                                                 {"enclosure", "enclosure"},
                                                                 {"ses", "ses"},
                                                                 {"diskdrive", "diskdrive"},
                                                                 {"cdromdrive", "cdromdrive"}}));
        }
    });
    ForKey(document, "linux", root, [&](const Json& v, const std::string& p) {
        // The Windows PC's parts, and the interruption its channel raises, have no place on it.
        for (const char* windowsKey :
             {"windowsDirectory", "devices", "drives", "devnodes", "volumes", "unavailable", "interrupt"}) {
            // Goes by the presence of the key, so even an empty "devices" array is refused. The
            // Windows keys have been parsed by this point, and a mistake inside one of them is
            // reported before this conflict. "bridges" and "senseWithStatus" are not in the list
            // and may stand beside "linux".
            if (document.contains(windowsKey)) Fail(Member(root, windowsKey), "a Linux machine (\"linux\") has none");
        }
        scenario.linuxMachine = ReadLinuxMachine(v, p, scenario);
    });
    return scenario;
}

Scenario LoadScenarioFile(const std::string& fileName) {
    // Binary mode passes the bytes on unchanged, so on Windows line ends are not translated and
    // positions in the parser's messages match the file.
    std::ifstream file(platform::Utf8Path(fileName), std::ios::binary);
    if (!file) throw ScenarioError(fileName + ": cannot be read");
    std::ostringstream text;
    // An empty file adds no text and so goes on to ParseScenario as an empty string, which fails
    // there as bad JSON.
    text << file.rdbuf();
    try {
        return ParseScenario(text.str());
    } catch (const ScenarioError& error) {
        // Puts the file name in front of the path, giving for example "a.json: $.drives[0].letter:
        // missing required key". Syntax errors arrive here too, because ParseScenario has already
        // turned them into ScenarioError.
        throw ScenarioError(fileName + ": " + error.what());
    }
}

}  // namespace qx::sim
