/*
 * Turns a PageBackup into JSON text and back, and judges what was read. ReadBackupFile fetches the
 * text and checks its syntax, then ParseBackupFile runs ParseBackup and puts the file's name
 * before any error. ParseBackup walks the document through Need, NeedString and NeedInteger, which
 * throw BackupError with the JSON path of the fault. Parsing does not judge whether a page is well
 * formed or whether the file fits the device at hand: the caller asks BackupPageProblem and
 * IdentityDifference for that, and both answer in words instead of throwing.
 */
#include "cli/files/page_backup.h"

#include <nlohmann/json.hpp>

#include "cli/files/bounded_input.h"
#include "cli/output/printable_text.h"
#include "platform/hex_text.h"
#include "selection/page_read.h"

namespace qx::cli {
namespace {

using Json = nlohmann::json;

constexpr const char* FormatName = "qxbridge page backup";
// Counted from 0 over the whole mode data. Of its 12 bytes the last 8 are the page, so this is
// byte 4 of the page.
constexpr std::size_t FlagByteOffset = 8;

// Marked noreturn, so callers can use a value straight after the test that guards it.
[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw BackupError(path + ": " + what); }

// The result refers into the object, so the document must outlive it. The object test comes first
// because find on any other JSON kind finds nothing and would be reported as a missing key.
const Json& Need(const Json& object, const std::string& path, const char* key) {
    if (!object.is_object()) Fail(path, "expected an object");
    const auto found = object.find(key);
    if (found == object.end()) Fail(path, std::string("\"") + key + "\" is missing");
    return *found;
}

std::string NeedString(const Json& object, const std::string& path, const char* key) {
    const Json& value = Need(object, path, key);
    if (!value.is_string()) Fail(path + "." + key, "expected a string");
    return value.get<std::string>();
}

// Both bounds are allowed. The comparison is made in 64 bits before narrowing to int, where
// 4294967297 could otherwise turn into 1. A number written as 1.0 is no integer here and is
// refused.
int NeedInteger(const Json& object, const std::string& path, const char* key, int low, int high) {
    const Json& value = Need(object, path, key);
    if (!value.is_number_integer() || value.get<std::int64_t>() < low || value.get<std::int64_t>() > high) {
        Fail(path + "." + key, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value.get<int>();
}

// Exactly the bytes of the mode data, two hex digits each, one space apart:
// the form BackupJson writes.
BackedUpModeData ParseModeData(const std::string& text, const std::string& path) {
    BackedUpModeData bytes{};
    // For 12 bytes that is 12 * 3 - 1 = 35 characters: 24 digits and 11 spaces. The fixed length
    // also keeps the index arithmetic below in range.
    if (text.size() != BackedUpModeDataLength * 3 - 1) {
        Fail(path, "expected " + std::to_string(BackedUpModeDataLength) + " hex bytes separated by spaces");
    }
    for (std::size_t i = 0; i < BackedUpModeDataLength; ++i) {
        // Byte i starts at character 3 * i: byte 8 has its digits at 24 and 25 and the space
        // before it at 23.
        const std::string digits = text.substr(i * 3, 2);
        if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[1])) || (i > 0 && text[i * 3 - 1] != ' ')) {
            Fail(path, "bad hex \"" + text + "\"");
        }
        // stoi alone would accept a leading blank or sign, as in "+5", which is why both
        // characters were tested as hex digits first.
        bytes[i] = static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16));
    }
    return bytes;
}

// A page that could not be read becomes null, which ParsePage turns back into none.
nlohmann::ordered_json PageJson(const std::optional<BackedUpModeData>& page) {
    if (!page) return nullptr;
    return {{"flags", (*page)[FlagByteOffset]},
            {"mode_data", platform::HexBytes(page->data(), page->size())}};
}

std::optional<BackedUpModeData> ParsePage(const Json& pages, int pageControl) {
    const std::string path = std::string("$.pages.") + PageControlName(pageControl);
    const Json& page = Need(pages, "$.pages", PageControlName(pageControl));
    // Null is accepted for three of the pages. For the current page it falls through to
    // NeedString, which reports that an object was expected.
    if (page.is_null() && pageControl != 0) return std::nullopt;
    const BackedUpModeData data = ParseModeData(NeedString(page, path, "mode_data"), path + ".mode_data");
    // The flags are there for people to read; one that was edited alone
    // would be a change the file does not really hold.
    const int flags = NeedInteger(page, path, "flags", 0, 255);
    // The flags are decimal and the mode data hex: byte 8 written as 10 needs flags of 16.
    if (flags != data[FlagByteOffset]) Fail(path + ".flags", "differs from byte 8 of mode_data");
    return data;
}

}  // namespace

DeviceIdentity IdentityOf(const device::TDeviceEntry& entry, int chipCode) {
    DeviceIdentity identity;
    // The length is bounded by the array, so an ID that fills it without a closing zero is not
    // read past its end.
    identity.instanceId.assign(entry.ParentId, strnlen(entry.ParentId, sizeof entry.ParentId));
    // For an ID ending in \2a0b the serial is 2a0b. Without any backslash rfind gives npos, and
    // npos + 1 wraps to 0, so the whole ID becomes the serial.
    identity.serial = identity.instanceId.substr(identity.instanceId.rfind('\\') + 1);
    identity.chipCode = chipCode;
    return identity;
}

namespace {

std::string FileNameInWords(const std::string& fileName) {
    return fileName == "-" ? "standard input" : EchoedArgument(fileName);
}

}  // namespace

std::string ReadBackupFile(const std::string& fileName) {
    const BoundedText read = fileName == "-" ? ReadBoundedStandardInput() : ReadBoundedFile(fileName);
    if (!read.problem.empty()) throw BackupError(FileNameInWords(fileName) + ": " + read.problem);
    if (const std::string problem = JsonSyntaxProblem(read.text); !problem.empty()) {
        throw BackupError(FileNameInWords(fileName) + ": " + problem);
    }
    return read.text;
}

PageBackup ParseBackupFile(const std::string& fileName, const std::string& text) {
    try {
        return ParseBackup(text);
    } catch (const BackupError& error) {
        // The inner error names only the place in the JSON; the file name is known here and not in
        // ParseBackup.
        throw BackupError(FileNameInWords(fileName) + ": " + error.what());
    }
}

std::string BackupPageProblem(const PageBackup& backup) {
    for (int pageControl = 0; pageControl < 4; ++pageControl) {
        const std::optional<BackedUpModeData>& page = backup.pages[static_cast<std::size_t>(pageControl)];
        // A page whose read failed is no fault of the file and is passed over.
        if (!page) continue;
        if (const std::string problem = config::ConfigPageProblem(page->data()); !problem.empty()) {
            return std::string("$.pages.") + PageControlName(pageControl) +
                   ".mode_data: " + selection::MalformedPageText(problem);
        }
    }
    return {};
}

std::string IdentityDifference(const DeviceIdentity& expected, const DeviceIdentity& found) {
    std::string made;
    std::string has;
    // Text from the file or the device is quoted; the chip code is a number.
    const auto differ = [&](const char* what, const std::string& want, const std::string& have, bool quoted) {
        // Only parts that differ are named, and both lists grow together, so made is empty exactly
        // when nothing differs. The device path is not in DeviceIdentity and is not compared here.
        if (want == have) return;
        const std::string separator = made.empty() ? "" : ", ";
        const std::string quote = quoted ? "\"" : "";
        made += separator + what + " " + quote + PrintableText(want) + quote;
        has += separator + what + " " + quote + PrintableText(have) + quote;
    };
    differ("instance ID", expected.instanceId, found.instanceId, true);
    differ("serial", expected.serial, found.serial, true);
    differ("chip code", std::to_string(expected.chipCode), std::to_string(found.chipCode), false);
    if (made.empty()) return "";
    return "the file was made from " + made + "; this device has " + has;
}

const char* PageControlName(int pageControl) {
    static const char* const names[] = {"current", "changeable", "default", "saved"};
    // The mask keeps the index within the four names: 4 would give "current" again.
    return names[pageControl & 3];
}

std::string BackupJson(const PageBackup& backup) {
    // In the order a reader looks for them.
    nlohmann::ordered_json pages = nlohmann::ordered_json::object();
    for (int pageControl = 0; pageControl < 4; ++pageControl) {
        pages[PageControlName(pageControl)] = PageJson(backup.pages[pageControl]);
    }
    // The JSON library makes an object of a braced list whose items are all pairs that start with
    // a string.
    const nlohmann::ordered_json document = {
        {"format", FormatName},
        {"format_version", BackupFormatVersion},
        {"device",
         {{"instance_id", backup.identity.instanceId},
          {"serial", backup.identity.serial},
          {"chip_code", backup.identity.chipCode},
          {"path", backup.devicePath}}},
        {"pages", pages},
    };
    return document.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

PageBackup ParseBackup(const std::string& text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw BackupError(std::string("$: not JSON (") + error.what() + ")");
    }
    // Format and version are tested before the rest, so a file of another kind is refused for that
    // reason and not for some missing member.
    if (NeedString(document, "$", "format") != FormatName) Fail("$.format", std::string("expected \"") + FormatName + "\"");
    // The range is wider than the one known version so that another version gets its own message:
    // 2 is "not known", while 0 is out of range.
    const int version = NeedInteger(document, "$", "format_version", 1, 1000);
    if (version != BackupFormatVersion) {
        Fail("$.format_version", "version " + std::to_string(version) + " is not known to this qxbridge");
    }
    PageBackup backup;
    const Json& device = Need(document, "$", "device");
    backup.identity.instanceId = NeedString(device, "$.device", "instance_id");
    backup.identity.serial = NeedString(device, "$.device", "serial");
    backup.identity.chipCode = NeedInteger(device, "$.device", "chip_code", 0, 255);
    // The path may be absent, which leaves devicePath empty; if present it must be a string.
    if (device.contains("path")) backup.devicePath = NeedString(device, "$.device", "path");
    const Json& pages = Need(document, "$", "pages");
    // Each of the four keys has to be there, a failed read as null.
    for (int pageControl = 0; pageControl < 4; ++pageControl) backup.pages[pageControl] = ParsePage(pages, pageControl);
    return backup;
}

}  // namespace qx::cli
