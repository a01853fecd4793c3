/*
 * Keeps one JSON file per bridge, saying which status byte its flash had before the protection was
 * released. Write makes or checks the directory before it stores the file, Find reads it back and
 * checks it against the instance ID asked for, and Remove deletes it. All three reach the file
 * through PathOf, so the same ID leads to the same name. RecordDirectory picks the place, and an
 * empty one makes Find and Remove do nothing.
 */
#include "cli/protection_record.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "cli/file_output.h"
#include "cli/no_follow_file.h"
#include "platform/hex_text.h"

#ifdef _WIN32
#include "platform/win32/private_directory.h"
#elif defined(__linux__)
#include "platform/linux/private_directory.h"
#endif

namespace qx::cli {
namespace {

std::string UtcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    // The result takes 20 characters and its terminator, so 32 bytes hold it.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

std::string RecordDirectory(bool simulated) {
    // The variable wins on a simulated PC too; set but empty, it counts as unset.
    if (const char* chosen = std::getenv("QXBRIDGE_RECORD_DIR"); chosen != nullptr && *chosen != '\0') return chosen;
    if (simulated) return {};
#ifdef _WIN32
    return platform::win32::SystemRecordFolder();
#elif defined(__linux__)
    return platform::linux_sg::SystemRecordDirectory;
#else
    return {};
#endif
}

std::string MakeRecordDirectory(const std::string& directory) {
#ifdef _WIN32
    return platform::win32::MakePrivateFolder(directory);
#elif defined(__linux__)
    return platform::linux_sg::MakePrivateDirectory(directory);
#else
    static_cast<void>(directory);
    return "this system offers no place for the tool's records";
#endif
}

// Instance IDs hold backslashes and ampersands; the name carries the ID's
// bytes in hex, so no ID can reach outside the directory.
std::string ProtectionRecords::PathOf(const std::string& instanceId) const {
    std::string name = "flash-";
    // The ID "12" gives flash-3132.json. The cast keeps bytes above 0x7F from turning negative
    // where char is signed.
    for (const char byte : instanceId) name += platform::HexByte(static_cast<std::uint8_t>(byte));
    return (std::filesystem::path(directory_) / (name + ".json")).string();
}

std::string ProtectionRecords::Write(const std::string& instanceId, std::uint8_t statusFound) const {
    if (std::string unfit = MakeRecordDirectory(directory_); !unfit.empty()) return unfit;
    const nlohmann::json record = {
        {"instance_id", instanceId}, {"status_found", statusFound}, {"released_at", UtcNow()}};
    if (const auto problem = WriteFileWhole(PathOf(instanceId), record.dump(2) + "\n", true)) return *problem;
    return {};
}

std::optional<ProtectionRecord> ProtectionRecords::Find(const std::string& instanceId, std::string& problem) const {
    problem.clear();
    if (!Kept()) return std::nullopt;
    const std::string path = PathOf(instanceId);
    std::error_code error;
    // The link itself is looked at, so a dangling link still counts as a record. Any failure other
    // than not found gives a type that is not regular and ends in the problem below, not in "no
    // record".
    const auto found = std::filesystem::symlink_status(path, error);
    if (found.type() == std::filesystem::file_type::not_found) return std::nullopt;
    // Returned with status 0 when the file is unusable, so a caller must look at `problem` before
    // it uses statusFound.
    ProtectionRecord record{instanceId, 0, ""};
    if (IsLink(path) || !std::filesystem::is_regular_file(found)) {
        problem = "the record " + path + " is no regular file";
        return record;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // Parsing without exceptions yields a discarded value for bad JSON, the same as for a failed
    // read; neither is an object, so one check catches both.
    const nlohmann::json read = file && (text << file.rdbuf()) ? nlohmann::json::parse(text.str(), nullptr, false)
                                                                : nlohmann::json(nlohmann::json::value_t::discarded);
    // The range is checked before the cast below: 300 is refused here, where the cast would make
    // it 44.
    if (!read.is_object() || !read.contains("status_found") || !read["status_found"].is_number_unsigned() ||
        read["status_found"].get<unsigned>() > 0xFF || read.value("instance_id", "") != instanceId) {
        problem = "the record " + path + " cannot be read";
        return record;
    }
    record.statusFound = static_cast<std::uint8_t>(read["status_found"].get<unsigned>());
    record.releasedAt = read.value("released_at", "");
    return record;
}

std::string ProtectionRecords::Remove(const std::string& instanceId) const {
    if (!Kept()) return {};
    std::error_code error;
    // Removing a file that is not there sets no error, so it counts as success.
    std::filesystem::remove(PathOf(instanceId), error);
    return error ? "cannot remove the record " + PathOf(instanceId) + ": " + error.message() : std::string();
}

}  // namespace qx::cli
