#pragma once
// The record of a flash whose block protection a run released: written
// before the release, removed once the put-back is read back as confirmed.
// What no handler can catch (a kill, a crash, a power cut, a bridge that went
// quiet before the put-back) leaves it behind, and the next run on that
// bridge finds it: a query reports it, a write puts the recorded status back
// first, once the flash is identified as the one the record was written for.
//
// A record is believed only from a directory that passes the trust test
// (platform/*/private_directory.h: only root, on Windows only the
// administrators, the system and TrustedInstaller, may write in it), checked
// before every read and every write. One file per bridge, named by the
// SHA-256 digest of its instance ID (fixed length, whatever the ID holds; the
// ID itself is inside and checked), written whole and renamed into place.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ident/chip_identification.h"

namespace qx::cli {

// What a record was written for.
struct RecordedFlash {
    std::string instanceId;
    std::string usbPort;  // the bridge's USB port path; empty where discovery knows none (Windows)
    ident::TChipCode chipCode = 0;
    std::array<std::uint8_t, 3> jedecId{};  // maker, memory type, capacity
    std::int32_t flashType = -1;
};

struct ProtectionRecord {
    RecordedFlash flash;
    std::uint8_t statusFound = 0;  // the flash's status register before the release
    std::string releasedAt;        // UTC, "2026-12-17T00:41:07Z"
    std::string toolVersion;
    std::string file;  // where it was read from
};

// What looking for a record found: none (both empty), a record, or a
// `problem` (the directory is not trusted, or the file is no readable record)
// which says where and why.
struct RecordLookup {
    std::optional<ProtectionRecord> record;
    std::string problem;
};

class ProtectionRecords {
public:
    // Records kept in `directory`; an empty one keeps none (a simulated PC
    // whose runs were given no directory).
    explicit ProtectionRecords(std::string directory) : directory_(std::move(directory)) {}

    [[nodiscard]] bool Kept() const { return !directory_.empty(); }
    // Writes the record of `flash` as released now with `statusFound`, making
    // the directory when missing, and removes stale temporaries of earlier
    // writes. It is on the disk when this returns. Empty on success, else why not.
    [[nodiscard]] std::string Write(const RecordedFlash& flash, std::uint8_t statusFound) const;
    // The record of `instanceId`, if one is kept.
    [[nodiscard]] RecordLookup Find(const std::string& instanceId) const;
    // The record in the file `path` (named by the user), read under the same
    // trust test of the directory it is in.
    [[nodiscard]] static RecordLookup Load(const std::string& path);
    // Removes `record`'s file. Empty on success (or when it is gone), else why not.
    [[nodiscard]] static std::string Remove(const ProtectionRecord& record);

    // The file name of the record of `instanceId`.
    [[nodiscard]] static std::string NameOf(const std::string& instanceId);

private:
    std::string directory_;
};

// The record's text as the tool writes it, and back: a record with a member
// missing, of the wrong type or out of range, or a text larger than a record,
// is none, with why in `problem`.
std::string RecordText(const ProtectionRecord& record);
std::optional<ProtectionRecord> ParseRecord(const std::string& text, std::string& problem);

// The directory a run keeps its records in: QXBRIDGE_RECORD_DIR when set,
// else, on the machine's own devices, the system's (/var/lib/qxbridge,
// %ProgramData%\qxbridge); a simulated PC keeps none without the variable.
std::string RecordDirectory(bool simulated);

// On Windows, makes the system's record folder with its access list when it
// is missing, so that no other user can make it first; a run with the rights
// to do so calls it before anything else. Elsewhere it does nothing.
void MakeSystemRecordFolder(const std::string& directory);

}  // namespace qx::cli
