#pragma once
// The three discovery passes and drive-letter assignment. Each pass works on
// a scratch table of MaxDevices entries and a count handed from pass to pass.

#include <cstdint>

#include "discovery/device_entry.h"

namespace qx::discovery {

inline constexpr const char* DiscoveryMutexName = "QXUSBAcess";

// Disk pass: clears the table, fills it from entry 0; `count` is the capacity
// on entry and the number of disk entries on return. 0 when the disk
// interface set cannot be obtained.
int EnumerateDiskBridges(TDeviceEntry* table, int& count);

// Optical pass: appends after `count` entries; 0 when the CD-ROM set cannot
// be obtained (count unchanged).
int EnumerateOpticalBridges(TDeviceEntry* table, int& count);
void ProbeBridgePorts(TDeviceEntry& entry);
int ProbeReadToc(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length);

// Enclosure pass: appends after `count` entries.
void EnumerateEnclosures(TDeviceEntry* table, int& count);

void AssignDriveLetters(TDeviceEntry* table, int count);
void AssignPortDriveLetters(TDeviceEntry* table, int count, int start);

}  // namespace qx::discovery
