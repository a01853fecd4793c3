/*
 * Keeps one small JSON file per instance ID, holding the flash's identity, a status byte, the time
 * of writing and the tool's version. Write makes the text with RecordText; Find and Load share
 * Read, which bounds the size, calls ParseRecord and notes the file's path, and Remove needs that
 * path to reach the file again. The directory is opened first in each of these, and a problem with
 * it ends the call before any record is looked at. A RecordLookup carries a record, a problem, or
 * neither when there is no record; Load turns that last case into a problem.
 */
#include "cli/files/protection_record.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/hex_text.h"
#include "platform/sha256.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include "platform/win32/private_directory.h"
#elif defined(__linux__)
#include "platform/linux/private_directory.h"
#endif

namespace qx::cli {
namespace {

#ifdef _WIN32
using Directory = platform::win32::PrivateDirectory;
#elif defined(__linux__)
using Directory = platform::linux_sg::PrivateDirectory;
#endif

// A record the tool writes is some 300 bytes; anything much larger is no record.
constexpr std::size_t LargestRecord = 4096;
// In bytes, not characters, and applied to each text member when a record is read.
constexpr std::size_t LongestText = 512;

std::string UtcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    // The two functions take the same arguments in opposite order. Both fill the caller's parts,
    // not a buffer shared between threads.
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    // The result is 20 characters for a four-digit year, which fits text with its closing zero.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string JedecText(const std::array<std::uint8_t, 3>& id) { return platform::HexBytes(id.data(), id.size()); }

// Reads the form JedecText writes, and only with upper-case digits: "0A 1B 2C" gives 10, 27 and
// 44. The length and the two spaces are tested first, so each substr below yields exactly two
// characters.
std::optional<std::array<std::uint8_t, 3>> ParseJedec(const std::string& text) {
    std::array<std::uint8_t, 3> id{};
    if (text.size() != 8 || text[2] != ' ' || text[5] != ' ') return std::nullopt;
    for (std::size_t i = 0; i < id.size(); ++i) {
        unsigned value = 0;
        for (const char digit : text.substr(3 * i, 2)) {
            const bool decimal = digit >= '0' && digit <= '9';
            const bool upper = digit >= 'A' && digit <= 'F';
            if (!decimal && !upper) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(decimal ? digit - '0' : digit - 'A' + 10);
        }
        id[i] = static_cast<std::uint8_t>(value);
    }
    return id;
}

// The pointer refers into the object and is valid only as long as that object is; null means there
// is no such member.
const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A missing member, another JSON kind, an empty text where none is allowed and one that is too
// long all give none; ParseRecord then names the member.
std::optional<std::string> TextMember(const nlohmann::json& object, const char* name, bool mayBeEmpty) {
    const nlohmann::json* value = Member(object, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if ((!mayBeEmpty && text.empty()) || text.size() > LongestText) return std::nullopt;
    return text;
}

// Both bounds are allowed and are tested in 64 bits, before ParseRecord narrows the value. A
// status of 256 is thus refused, where a cast to a byte would have made it 0.
std::optional<std::int64_t> NumberMember(const nlohmann::json& object, const char* name, std::int64_t low,
                                         std::int64_t high) {
    const nlohmann::json* value = Member(object, name);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    const std::int64_t number = value->get<std::int64_t>();
    if (number < low || number > high) return std::nullopt;
    return number;
}

RecordLookup Read(const Directory& directory, const std::string& name) {
    RecordLookup lookup;
    const std::optional<std::string> text = directory.Read(name, LargestRecord, lookup.problem);
    const std::string file = platform::Utf8Name(platform::Utf8Path(directory.Path()) / platform::Utf8Path(name));
    // A problem is looked at before the text, because no text without a problem means that there
    // is no such record, which is not an error here.
    if (!lookup.problem.empty()) {
        lookup.problem = "the record " + file + " cannot be read (" + lookup.problem + ")";
        return lookup;
    }
    if (!text) return lookup;
    std::string malformed;
    lookup.record = ParseRecord(*text, malformed);
    if (!lookup.record) {
        lookup.problem = "the record " + file + " cannot be read (" + malformed + ")";
        return lookup;
    }
    // The path is not part of the JSON. It is set here so that messages can name the file and
    // Remove can find it.
    lookup.record->file = file;
    return lookup;
}

// The directory of `path` and the file's name in it.
std::pair<std::string, std::string> Split(const std::string& path) {
    const std::filesystem::path whole = platform::Utf8Path(path);
    const std::string folder = platform::Utf8Name(whole.parent_path());
    // A bare name such as "a.json" has no parent path, so "." stands for the current folder;
    // "/x/a.json" gives "/x" and "a.json".
    return {folder.empty() ? "." : folder, platform::Utf8Name(whole.filename())};
}

}  // namespace

std::string RecordText(const ProtectionRecord& record) {
    const RecordedFlash& flash = record.flash;
    // This JSON type sorts its keys, so the file lists them alphabetically whatever the order
    // here. An unknown port is written as null, and ParseRecord makes an empty string of it again.
    const nlohmann::json json = {{"instance_id", flash.instanceId},
                                 {"usb_port", flash.usbPort.empty() ? nlohmann::json(nullptr) : nlohmann::json(flash.usbPort)},
                                 {"chip_code", flash.chipCode},
                                 {"jedec_id", JedecText(flash.jedecId)},
                                 {"flash_type", flash.flashType},
                                 {"status_found", record.statusFound},
                                 {"released_at", record.releasedAt},
                                 {"tool_version", record.toolVersion}};
    return json.dump(2) + "\n";
}

std::optional<ProtectionRecord> ParseRecord(const std::string& text, std::string& problem) {
    problem.clear();
    // Tested here as well as in Read, since a caller may pass text that came from elsewhere.
    if (text.size() > LargestRecord) {
        problem = "larger than a record";
        return std::nullopt;
    }
    // With exceptions turned off, bad syntax yields a discarded value. That is no object either,
    // so the next test covers both bad syntax and JSON of the wrong kind.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        problem = "no JSON object";
        return std::nullopt;
    }
    ProtectionRecord record;
    const auto instanceId = TextMember(json, "instance_id", false);
    const nlohmann::json* port = Member(json, "usb_port");
    const auto chipCode = NumberMember(json, "chip_code", 0, 0xFFFF);
    const auto jedec = TextMember(json, "jedec_id", false);
    const auto jedecId = jedec ? ParseJedec(*jedec) : std::nullopt;
    // -1 is accepted here besides the values from 0 up, unlike in the other numbers.
    const auto flashType = NumberMember(json, "flash_type", -1, 0xFFFF);
    const auto status = NumberMember(json, "status_found", 0, 0xFF);
    const auto releasedAt = TextMember(json, "released_at", false);
    const auto toolVersion = TextMember(json, "tool_version", false);
    // The port must be present, as null or as a text that is not empty. An empty string is refused
    // because RecordText writes null for it.
    const bool portFit = port != nullptr && (port->is_null() || (port->is_string() && !port->get_ref<const std::string&>().empty() &&
                                                                  port->get_ref<const std::string&>().size() <= LongestText));
    // The order of this table decides which member is named when several do not fit.
    const std::pair<bool, const char*> members[] = {
        {instanceId.has_value(), "instance_id"}, {portFit, "usb_port"},       {chipCode.has_value(), "chip_code"},
        {jedecId.has_value(), "jedec_id"},       {flashType.has_value(), "flash_type"},
        {status.has_value(), "status_found"},    {releasedAt.has_value(), "released_at"},
        {toolVersion.has_value(), "tool_version"}};
    for (const auto& [fit, name] : members) {
        if (!fit) {
            problem = std::string("its ") + name + " is missing or not as the tool writes it";
            return std::nullopt;
        }
    }
    // The optionals may be dereferenced only now that the loop has found each of them filled; the
    // casts lean on the ranges given to NumberMember.
    record.flash = {*instanceId, port->is_string() ? port->get<std::string>() : std::string(),
                    static_cast<ident::TChipCode>(*chipCode), *jedecId, static_cast<std::int32_t>(*flashType)};
    record.statusFound = static_cast<std::uint8_t>(*status);
    record.releasedAt = *releasedAt;
    record.toolVersion = *toolVersion;
    return record;
}

std::string RecordDirectory(bool simulated) {
    // The variable wins over both defaults, for simulated runs as well; set but empty counts as
    // not set.
    if (const char* chosen = std::getenv("QXBRIDGE_RECORD_DIR"); chosen != nullptr && *chosen != '\0') return chosen;
    // A simulated run gets no directory by default, which keeps its records apart from those of
    // real devices.
    if (simulated) return {};
#ifdef _WIN32
    return platform::win32::SystemRecordFolder();
#else
    return platform::linux_sg::SystemRecordDirectory;
#endif
}

void MakeSystemRecordFolder([[maybe_unused]] const std::string& directory) {
#ifdef _WIN32
    // Acts only on the system's own folder; a directory chosen through the environment is left
    // alone.
    if (directory.empty() || directory != platform::win32::SystemRecordFolder()) return;
    std::string problem;
    // A folder that fails the trust test is reported where a record is read or written.
    Directory::Open(directory, true, problem);
#endif
}

// An instance ID can hold backslashes, which cannot stand in a Windows file name. The hash gives a
// name of fixed length instead: 6 + 64 + 5 = 75 characters. The ID cannot be read back from it, so
// Find compares the one inside the record.
std::string ProtectionRecords::NameOf(const std::string& instanceId) {
    return "flash-" + platform::Sha256Hex(instanceId) + ".json";
}

std::string ProtectionRecords::Write(const RecordedFlash& flash, std::uint8_t statusFound) const {
    std::string problem;
    const std::unique_ptr<Directory> directory = Directory::Open(directory_, true, problem);
    if (!directory) return problem;
    // Leftovers of earlier writes are cleared before a new file is written.
    directory->RemoveStaleTemporaries();
    // The last member is the file's path, left empty because RecordText does not write it; Read
    // fills it in.
    const ProtectionRecord record{flash, statusFound, UtcNow(), QX_VERSION, ""};
    return directory->WriteWhole(NameOf(flash.instanceId), RecordText(record));
}

RecordLookup ProtectionRecords::Find(const std::string& instanceId) const {
    // Where no records are kept the answer is neither a record nor a problem.
    if (!Kept()) return {};
    RecordLookup lookup;
    const std::unique_ptr<Directory> directory = Directory::Open(directory_, false, lookup.problem);
    // The problem is tested before the pointer: no directory and no problem means that nothing has
    // been recorded yet.
    if (!lookup.problem.empty()) {
        lookup.problem = "the records in " + directory_ + " are not believed: " + lookup.problem;
        return lookup;
    }
    if (!directory) return lookup;
    lookup = Read(*directory, NameOf(instanceId));
    // A record copied or renamed to another device's file name parses well but belongs elsewhere.
    // The message is built before the reset, as it takes the path from the record, and after it
    // the caller has a problem and no record.
    if (lookup.record && lookup.record->flash.instanceId != instanceId) {
        lookup.problem = "the record " + lookup.record->file + " cannot be read (it names another instance ID)";
        lookup.record.reset();
    }
    return lookup;
}

RecordLookup ProtectionRecords::Load(const std::string& path) {
    const auto [folder, name] = Split(path);
    RecordLookup lookup;
    const std::unique_ptr<Directory> directory = Directory::Open(folder, false, lookup.problem);
    if (!lookup.problem.empty()) {
        lookup.problem = "the record " + path + " is not believed: " + lookup.problem;
        return lookup;
    }
    if (directory) lookup = Read(*directory, name);
    // Covers a missing directory and a missing file alike. The caller asked for this very file, so
    // its absence is a problem here, unlike in Find.
    if (!lookup.record && lookup.problem.empty()) lookup.problem = "there is no record " + path;
    return lookup;
}

std::string ProtectionRecords::Remove(const ProtectionRecord& record) {
    const auto [folder, name] = Split(record.file);
    std::string problem;
    const std::unique_ptr<Directory> directory = Directory::Open(folder, false, problem);
    // A directory that does not exist holds no record to remove, so that counts as success and
    // gives an empty string.
    if (!directory) return problem.empty() ? std::string() : "cannot remove the record " + record.file + ": " + problem;
    return directory->Remove(name);
}

}  // namespace qx::cli
