#pragma once
// The record of a flash whose block protection a run released: written
// before the release, removed once the put-back is read back as confirmed.
// What no handler can catch (a kill, a crash, a power cut, a bridge that went
// quiet before the put-back) leaves it behind, and the next run on that
// bridge finds it: a query reports it, a write puts the recorded status back
// first. One file per bridge, named after its instance ID, in a directory
// only root (Windows: the administrators) may write in, written whole and
// renamed into place, never through a link.

#include <cstdint>
#include <optional>
#include <string>

namespace qx::cli {

struct ProtectionRecord {
    std::string instanceId;
    std::uint8_t statusFound = 0;  // the flash's status register before the release
    std::string releasedAt;        // UTC, "2026-12-17T00:41:07Z"
};

class ProtectionRecords {
public:
    // Records kept in `directory`; an empty one keeps none (a simulated PC
    // whose runs were given no directory).
    explicit ProtectionRecords(std::string directory) : directory_(std::move(directory)) {}

    [[nodiscard]] bool Kept() const { return !directory_.empty(); }
    // Writes the record of `instanceId`'s flash as released now, making the
    // directory (0700) when missing. Empty on success, else why not.
    [[nodiscard]] std::string Write(const std::string& instanceId, std::uint8_t statusFound) const;
    // The record of `instanceId`, if one is kept. `problem` gets why a
    // record there cannot be read (it is then taken as present but unknown).
    [[nodiscard]] std::optional<ProtectionRecord> Find(const std::string& instanceId, std::string& problem) const;
    // Removes the record of `instanceId`. Empty on success (or when there is
    // none), else why not.
    [[nodiscard]] std::string Remove(const std::string& instanceId) const;

private:
    [[nodiscard]] std::string PathOf(const std::string& instanceId) const;

    std::string directory_;
};

// The directory a run keeps its records in: QXBRIDGE_RECORD_DIR when set,
// else, on the machine's own devices, the system's (/var/lib/qxbridge,
// %ProgramData%\qxbridge); a simulated PC keeps none without the variable.
std::string RecordDirectory(bool simulated);

// Makes the directory when missing and checks that only its owner may write
// in it; empty when fit, else why not.
std::string MakeRecordDirectory(const std::string& directory);

}  // namespace qx::cli
