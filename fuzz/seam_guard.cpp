/*
 * Forwards the core's calls to the wrapped channel and system while keeping a record of what the
 * system has handed out: interface paths, drive letters, live sets and mutex handles. Commands,
 * device-number queries, set uses and mutex calls are compared with that record, and a mismatch
 * becomes a line in problems_ while the call still goes through. The record grows only from calls
 * made through this same object, so listing has to happen here before a path is used, or correct
 * use is reported. Execute also stores a copy of each command for later checks.
 */
#include "fuzz/seam_guard.h"

#include <cstring>

namespace qx::fuzz {
namespace {

// Enough to show what went wrong; a run that breaks a rule in a loop would
// otherwise collect thousands of copies.
constexpr std::size_t MaxProblems = 20;

// Keeps a message readable when a path holds arbitrary bytes: 0x1B comes out as \x1B. A backslash
// is printable and stays single, so the result is for reading and cannot be turned back into the
// path.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Without the unsigned cast, a byte such as 0xE9 could be negative where char is signed,
        // and the shift below would index before the digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            static const char* digits = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0x0F];
        }
    }
    return shown;
}

}  // namespace

std::vector<std::string> SeamGuard::Problems(bool atEnd) const {
    // The leftovers go into a copy, so asking with atEnd changes nothing in the guard and may be
    // repeated. They are also not subject to the MaxProblems limit.
    std::vector<std::string> problems = problems_;
    if (!atEnd) return problems;
    if (!liveSets_.empty()) problems.push_back(std::to_string(liveSets_.size()) + " device-information set(s) not destroyed");
    // An entry stays in the map with count 0 after its last release, hence the test on the count.
    for (const auto& [mutex, count] : owned_) {
        if (count > 0) problems.push_back("the named mutex is still owned " + std::to_string(count) + " time(s)");
    }
    return problems;
}

bool SeamGuard::IsListed(const std::string& path) const {
    if (path.empty() || listedPaths_.contains(path)) return true;
    // The size test comes first so that the fixed indexes stay inside the string. The range test
    // on the letter keeps the shift below between 0 and 25.
    const bool volumePath = path.size() == 6 && path.compare(0, 4, "\\\\.\\") == 0 && path[5] == ':' &&
                            path[4] >= 'A' && path[4] <= 'Z';
    // Bit 0 stands for A:, so \\.\C: has path[4] - 'A' = 2 and needs mask bit 0x4.
    return volumePath && (listedDrives_ & (1u << (path[4] - 'A'))) != 0;
}

void SeamGuard::Problem(const std::string& what) {
    if (problems_.size() < MaxProblems) problems_.push_back(what);
}

void SeamGuard::ExpectListed(const char* path, const char* use) {
    // The path becomes a std::string here, so callers must pass a non-null, terminated one.
    if (!IsListed(path)) Problem(std::string(use) + " on a path the system never listed: \"" + Printable(path) + "\"");
}

void SeamGuard::ExpectLiveSet(platform::DeviceInfoSet set, const char* use) {
    if (!liveSets_.contains(set)) Problem(std::string(use) + " on a device-information set that is not live");
}

platform::PassThroughResult SeamGuard::Execute(const char* devicePath, const platform::PassThroughRequest& request) {
    ExpectListed(devicePath, "a command");
    // The path is judged before the command goes out, but the copy is made afterwards, because a
    // data-in buffer holds the reply only once the call has returned.
    const platform::PassThroughResult result = channel_.Execute(devicePath, request);
    SentCommand command{devicePath, {}, request.Direction, {}, {}, result};
    // At most 16 CDB bytes are kept, even if CdbLength claims more.
    command.cdb.assign(request.Cdb.begin(), request.Cdb.begin() + std::min<std::size_t>(request.CdbLength, 16));
    const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
    if (data != nullptr) {
        // Anything that is not Out is filed as data-in. The copy has the length the request asked
        // for; how much really arrived has to be read from the result.
        auto& kept = request.Direction == platform::DataDirection::Out ? command.dataOut : command.dataIn;
        kept.assign(data, data + request.DataTransferLength);
    }
    sent_.push_back(std::move(command));
    return result;
}

platform::DeviceInfoSet SeamGuard::GetClassDevs(const platform::Guid& cls, std::uint32_t flags) {
    const platform::DeviceInfoSet set = system_.GetClassDevs(cls, flags);
    // The invalid value is not a set to destroy, so recording it would show up as a leak at the
    // end.
    if (set != platform::InvalidDeviceInfoSet) liveSets_.insert(set);
    return set;
}

void SeamGuard::DestroyDeviceInfoList(platform::DeviceInfoSet set) {
    ExpectLiveSet(set, "destroying a set");
    // Erasing the handle makes a second destroy, or any later use, a reported problem. If the
    // system hands out the same value again, GetClassDevs makes it live again.
    liveSets_.erase(set);
    system_.DestroyDeviceInfoList(set);
}

bool SeamGuard::EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                                     platform::DeviceInterfaceData& iface) {
    ExpectLiveSet(set, "enumerating interfaces");
    return system_.EnumDeviceInterfaces(set, cls, index, iface);
}

bool SeamGuard::GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface,
                                         void* detail, std::uint32_t detailSize, std::uint32_t& requiredSize,
                                         std::uint32_t& lastError) {
    ExpectLiveSet(set, "an interface-detail request");
    const bool ok = system_.GetDeviceInterfaceDetail(set, iface, detail, detailSize, requiredSize, lastError);
    // A path is recorded only from a successful call whose buffer reaches past the path offset. A
    // call that only asks for the required size passes no buffer and lists nothing.
    if (ok && detail != nullptr && detailSize > platform::InterfaceDetailPathOffset) {
        const char* path = static_cast<const char*>(detail) + platform::InterfaceDetailPathOffset;
        const std::size_t space = detailSize - platform::InterfaceDetailPathOffset;
        // The search is limited to the caller's buffer, so building the string from an
        // unterminated path cannot read beyond it.
        if (std::memchr(path, '\0', space) != nullptr) listedPaths_.insert(path);
    }
    return ok;
}

bool SeamGuard::EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) {
    ExpectLiveSet(set, "enumerating device nodes");
    return system_.EnumDeviceInfo(set, index, devInst);
}

bool SeamGuard::GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) {
    return system_.GetDeviceId(devInst, buffer, size);
}

bool SeamGuard::GetParent(platform::DevInst devInst, platform::DevInst& parent) {
    return system_.GetParent(devInst, parent);
}

bool SeamGuard::QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) {
    ExpectListed(path, "a device-number query");
    return system_.QueryDeviceNumber(path, number);
}

std::uint32_t SeamGuard::QueryLogicalDrives() {
    const std::uint32_t mask = system_.QueryLogicalDrives();
    // Masks are merged, so a drive that was reported once stays listed even if a later mask lacks
    // it.
    listedDrives_ |= mask;
    return mask;
}

std::uint32_t SeamGuard::QueryDriveType(const char* rootPath) { return system_.QueryDriveType(rootPath); }

std::uint32_t SeamGuard::QueryWindowsDirectory(char* buffer, std::uint32_t size) {
    return system_.QueryWindowsDirectory(buffer, size);
}

platform::MutexHandle SeamGuard::OpenNamedMutex(const char* name) {
    const platform::MutexHandle mutex = system_.OpenNamedMutex(name);
    // Opening and creating feed the same set, since a handle from either may be waited for.
    if (mutex != nullptr) mutexes_.insert(mutex);
    return mutex;
}

platform::MutexHandle SeamGuard::CreateNamedMutex(const char* name) {
    const platform::MutexHandle mutex = system_.CreateNamedMutex(name);
    if (mutex != nullptr) mutexes_.insert(mutex);
    return mutex;
}

void SeamGuard::WaitForMutex(platform::MutexHandle mutex) {
    if (!mutexes_.contains(mutex)) Problem("waiting for a mutex handle the system never gave out");
    // This wait returns no outcome, so it is counted as taken each time. Two waits need two
    // releases.
    ++owned_[mutex];
    system_.WaitForMutex(mutex);
}

platform::MutexWait SeamGuard::WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) {
    if (!mutexes_.contains(mutex)) Problem("waiting for a mutex handle the system never gave out");
    const platform::MutexWait waited = system_.WaitForMutexPumping(mutex, milliseconds);
    // An abandoned mutex also belongs to the waiter, so it has to be released like one that was
    // owned normally. Other outcomes leave the count alone.
    if (waited == platform::MutexWait::Owned || waited == platform::MutexWait::Abandoned) ++owned_[mutex];
    return waited;
}

void SeamGuard::ReleaseNamedMutex(platform::MutexHandle mutex) {
    // Looking up an unknown handle creates an entry with count 0, so releasing it is reported as
    // not owned. The count is not lowered in that case and stays at zero or above.
    if (owned_[mutex] == 0) {
        Problem("releasing a mutex that is not owned");
    } else {
        --owned_[mutex];
    }
    system_.ReleaseNamedMutex(mutex);
}

}  // namespace qx::fuzz
