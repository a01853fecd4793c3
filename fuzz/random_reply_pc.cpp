/*
 * Answers device commands and Windows device queries with values drawn from one FuzzInput, whose
 * position advances with each draw, so the order of the reads decides what an input means. Execute
 * serves commands with a fresh, modelled or repeated reply. The set calls build on each other:
 * GetClassDevs makes a set, enumeration gives its interfaces paths, and GetDeviceInterfaceDetail
 * hands a path out and remembers it, so that later paths and device IDs can be made to match it.
 * Nearly every call first pays through Spend, which bounds the run.
 */
#include "fuzz/random_reply_pc.h"

#include <algorithm>
#include <cstring>

namespace qx::fuzz {
namespace {

using platform::DataDirection;
using platform::PassThroughResult;

constexpr std::uint8_t CheckCondition = 0x02;
// Errors a failing request leaves: invalid function, device not
// functioning, semaphore time-out, I/O device error.
constexpr std::uint32_t RequestErrors[] = {1, 31, 121, 1117};
constexpr std::uint32_t ErrorNoSuchDevice = 433;
// More interfaces than the device table holds, so that a full table is reachable.
constexpr std::uint32_t MaxSetSize = 300;
// Both limits lie above Windows' MAX_PATH of 260, so names too long for a buffer of that size can
// occur.
constexpr std::size_t MaxPathLength = 400;
constexpr std::size_t MaxIdLength = 300;
// No command of the system moves more; a larger request is the core's own
// fault and shows in TouchBuffer first.
constexpr std::uint32_t MaxReplyData = 0x10000;

// The key holds neither the path nor the transfer length, so a repeated reply may come from
// another device or a request of another size. A 6-byte CDB gives a 7-character key.
std::string ReplyKey(const platform::PassThroughRequest& request) {
    std::string key(reinterpret_cast<const char*>(request.Cdb.data()), std::min<std::size_t>(request.CdbLength, 16));
    key += request.Direction == DataDirection::In ? 'i' : 'o';
    return key;
}

// What an enumerated interface carries in its Opaque field. It names the set by handle instead of
// by pointer, so a reference to a destroyed set is found out by lookup.
struct InterfaceRef {
    std::uintptr_t set;
    std::uint32_t index;
};

InterfaceRef ReadRef(const platform::DeviceInterfaceData& iface) {
    InterfaceRef ref{};
    std::memcpy(&ref, iface.Opaque, sizeof ref);
    return ref;
}

// Being volatile, it forces the sum to be stored, and the volatile reads in TouchBuffer cannot be
// optimised away either.
volatile std::uint8_t touchedSum = 0;

// Reads every byte of a buffer the core handed over, so that a length
// larger than the buffer shows at once under AddressSanitizer, whatever the
// reply then writes.
void TouchBuffer(const void* buffer, std::uint32_t length) {
    const auto* bytes = static_cast<const volatile std::uint8_t*>(buffer);
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    touchedSum = sum;
}

// Counts across all PCs of the process, while deviceReplies_ counts for one object only.
std::uint64_t totalDeviceReplies = 0;

// The chips the family's commands tell apart, flash preparation included.
constexpr const char* ModelChips[] = {"k753", "k713", "k742", "k710", "k799"};

// A bridge of the family whose chip, chip revision, bridge information,
// flash and ports come from the bytes.
sim::BridgeSpec ModelDescription(FuzzInput& input) {
    sim::BridgeSpec bridge;
    bridge.chipId = ModelChips[input.Below(std::size(ModelChips))];
    // The first draw decides whether the default revision is replaced, the second by which one.
    if (input.Bool()) bridge.chipRevision = input.Bool() ? "k713S" : "k713A";
    bridge.bridgeInfo = input.Byte();
    sim::FlashSpec flash;
    sim::Bytes jedecId(4);
    input.Fill(jedecId.data(), jedecId.size());
    flash.readReplies[0x9F] = jedecId;
    flash.status = input.Byte();
    flash.writeEnableReads = static_cast<int>(input.Below(4));
    flash.writeStatusReads = static_cast<int>(input.Below(4));
    bridge.flash = flash;
    bridge.ataPassThrough = input.Bool();
    bridge.portStatus = input.Byte();
    bridge.readToc = input.Bool();
    for (auto& port : bridge.ports) {
        // A port whose draw is false keeps what BridgeSpec gave it.
        if (input.Bool()) port = sim::PortDriveSpec{"MODEL", "SERIAL", "FW", input.Bool(), "C2"};
    }
    return bridge;
}

}  // namespace

std::uint64_t TotalDeviceReplies() { return totalDeviceReplies; }

// Keeps the memcpy calls in ReadRef and EnumDeviceInterfaces inside Opaque.
static_assert(sizeof(InterfaceRef) <= sizeof(platform::DeviceInterfaceData::Opaque));

// With the default budget the 6001st call is the first refused. Callers ask here before they draw
// from the input, so a refused call uses up no bytes.
bool RandomReplyPc::Spend() {
    if (callsLeft_ <= 0) return false;
    --callsLeft_;
    return true;
}


RandomReplyPc::Reply RandomReplyPc::ModelReply(const char* devicePath, const platform::PassThroughRequest& request) {
    // The bridge is described once and then kept for all paths, so whatever state it holds carries
    // over from one command to the next.
    if (!model_) model_ = std::make_unique<sim::Bridge>(ModelDescription(input_));
    sim::Command command;
    command.cdb.assign(request.Cdb.begin(), request.Cdb.begin() + std::min<std::size_t>(request.CdbLength, 16));
    // Gives the bridge an operation code to look at even when the request's CDB is empty.
    if (command.cdb.empty()) command.cdb.push_back(0);
    command.direction = request.Direction;
    command.transferLength = request.DataTransferLength;
    const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
    if (request.Direction == DataDirection::Out && data != nullptr) {
        command.dataOut.assign(data, data + request.DataTransferLength);
    }
    if (std::strncmp(devicePath, "\\\\.\\", 4) == 0) command.volumePort = static_cast<int>(input_.Below(2));
    const sim::Reply answer = model_->Execute(command);

    Reply reply;
    reply.result.Opened = true;
    // Only a time-out fails the request itself. A check condition comes back as a request that
    // went through with a bad SCSI status and no data.
    reply.result.RequestOk = answer.status != sim::CommandStatus::Timeout;
    if (answer.status == sim::CommandStatus::Timeout) {
        reply.result.LastError = RequestErrors[2];
        reply.result.TimedOut = true;
    }
    if (answer.status == sim::CommandStatus::CheckCondition) reply.result.ScsiStatus = CheckCondition;
    if (answer.status == sim::CommandStatus::Good) {
        // Cut to the length asked for: a 36-byte answer to an 8-byte request keeps 8 bytes.
        reply.data.assign(answer.data.begin(),
                          answer.data.begin() + std::min<std::size_t>(answer.data.size(), request.DataTransferLength));
        reply.result.DataTransferLength =
            request.Direction == DataDirection::In ? static_cast<std::uint32_t>(reply.data.size()) : request.DataTransferLength;
    }
    return reply;
}

// One byte chooses the outcome: bits 0-2 its kind (7: the model bridge's
// answer), bit 3 a system error pending after the request, bit 4 a byte
// count that is not what moved.
RandomReplyPc::Reply RandomReplyPc::FreshReply(const char* devicePath, const platform::PassThroughRequest& request) {
    // For example, 0x0A is kind 2 with bit 3 set: the request fails, and the error picked from
    // RequestErrors is then overwritten by a drawn one. Kinds 0, 5 and 6 are plain successes.
    const std::uint8_t choice = input_.Byte();
    const int kind = choice & 0x07;
    // Returns before bits 3 and 4 are looked at, so they have no effect on a path that did not
    // open.
    if (kind == 1) return {};  // not opened
    Reply reply = kind == 7 ? ModelReply(devicePath, request) : Reply{};
    PassThroughResult& result = reply.result;
    if (kind != 7) {
        result.Opened = true;
        result.RequestOk = kind != 2;
        if (kind == 2) result.LastError = RequestErrors[input_.Below(std::size(RequestErrors))];
        if (kind == 3) result.ScsiStatus = CheckCondition;
        if (kind == 4) result.ScsiStatus = input_.Byte();
        if (request.Direction == DataDirection::In) {
            // The added 1 makes a full transfer possible: a 512-byte request gets 0 to 512 bytes.
            reply.data.resize(input_.Below(std::min(request.DataTransferLength, MaxReplyData) + 1));
            input_.Fill(reply.data.data(), reply.data.size());
            result.DataTransferLength = static_cast<std::uint32_t>(reply.data.size());
        } else {
            result.DataTransferLength = request.DataTransferLength;
        }
    }
    if ((choice & 0x08) != 0) result.LastError = input_.U32();
    // Only the reported count changes; reply.data keeps its size, and that size is what Execute
    // copies by.
    if ((choice & 0x10) != 0) result.DataTransferLength = input_.U32();
    return reply;
}

PassThroughResult RandomReplyPc::Execute(const char* devicePath, const platform::PassThroughRequest& request) {
    // Comes before Spend, so buffers are still checked once the budget is used up.
    if (request.DataBuffer != nullptr) TouchBuffer(request.DataBuffer, request.DataTransferLength);
    if (!Spend()) return {};
    const std::string key = ReplyKey(request);
    Reply reply;
    // A zero byte looks for the last reply under this key. If there is none, the default Reply
    // stands, which counts as a path that did not open.
    if (input_.Byte() != 0) {
        reply = FreshReply(devicePath, request);
        // Replies that did not open are stored too, so a repeat can be a failure.
        lastReplies_[key] = reply;
    } else if (const auto last = lastReplies_.find(key); last != lastReplies_.end()) {
        reply = last->second;
    }
    if (!reply.result.Opened) return reply.result;
    ++deviceReplies_;
    ++totalDeviceReplies;
    if (request.Direction == DataDirection::In && request.DataBuffer != nullptr && !reply.data.empty()) {
        // Both limits are needed: a stored 512-byte reply may be repeated for a 64-byte request,
        // and then only 64 bytes may be written.
        std::memcpy(request.DataBuffer, reply.data.data(), std::min<std::size_t>(reply.data.size(), request.DataTransferLength));
    }
    return reply.result;
}

platform::DeviceInfoSet RandomReplyPc::GetClassDevs(const platform::Guid&, std::uint32_t flags) {
    if (!Spend() || input_.Byte() % 8 == 7) return platform::InvalidDeviceInfoSet;
    Set set;
    // The flag fixes the kind of set: EnumDeviceInterfaces refuses a set without it, and
    // EnumDeviceInfo refuses a set with it.
    set.interfaces = (flags & platform::DigcfDeviceInterface) != 0;
    set.size = input_.Below(MaxSetSize + 1);
    // Handles count upwards and are not reused, so the handle of a destroyed set finds nothing
    // instead of a newer set.
    const std::uintptr_t handle = nextSet_++;
    sets_[handle] = std::move(set);
    return reinterpret_cast<platform::DeviceInfoSet>(handle);
}

// Does not go through Spend, so sets can still be given back after the budget has run out.
void RandomReplyPc::DestroyDeviceInfoList(platform::DeviceInfoSet set) {
    sets_.erase(reinterpret_cast<std::uintptr_t>(set));
}

RandomReplyPc::Set* RandomReplyPc::FindSet(platform::DeviceInfoSet set) {
    const auto it = sets_.find(reinterpret_cast<std::uintptr_t>(set));
    return it == sets_.end() ? nullptr : &it->second;
}

// Null when the set is gone or the index has not been enumerated yet.
const std::string* RandomReplyPc::PathOf(const platform::DeviceInterfaceData& iface) {
    const InterfaceRef ref = ReadRef(iface);
    const auto it = sets_.find(ref.set);
    if (it == sets_.end() || ref.index >= it->second.paths.size()) return nullptr;
    return &it->second.paths[ref.index];
}

// A zero choice repeats the set's previous path: an exhausted input lists
// the same device again and again.
std::string RandomReplyPc::NewInterfacePath(const Set& set) {
    switch (input_.Byte() % 5) {
        case 0: return set.paths.empty() ? std::string() : set.paths.back();
        case 1: return input_.Text(MaxPathLength);
        case 2: return "\\\\?\\usbstor#" + input_.Text(MaxPathLength);
        case 3: return "\\\\?\\scsi#" + input_.Text(MaxPathLength);
        default:
            return listedPaths_.empty() ? input_.Text(MaxPathLength)
                                        : listedPaths_[input_.Below(static_cast<std::uint32_t>(listedPaths_.size()))];
    }
}

bool RandomReplyPc::EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid&, std::uint32_t index,
                                         platform::DeviceInterfaceData& iface) {
    Set* found = FindSet(set);
    if (!Spend() || found == nullptr || !found->interfaces || index >= found->size) return false;
    while (found->paths.size() <= index) found->paths.push_back(NewInterfacePath(*found));
    const InterfaceRef ref{reinterpret_cast<std::uintptr_t>(set), index};
    std::memcpy(iface.Opaque, &ref, sizeof ref);
    return true;
}

bool RandomReplyPc::GetDeviceInterfaceDetail(platform::DeviceInfoSet, const platform::DeviceInterfaceData& iface,
                                             void* detail, std::uint32_t detailSize, std::uint32_t& requiredSize,
                                             std::uint32_t& lastError) {
    const std::string* path = PathOf(iface);
    if (!Spend() || path == nullptr) {
        lastError = ErrorNoSuchDevice;
        return false;
    }
    // The offset of the path in the detail structure, the path and its terminating NUL.
    const auto needed = static_cast<std::uint32_t>(platform::InterfaceDetailPathOffset + path->size() + 1);
    const std::uint8_t choice = input_.Byte();
    if (detail == nullptr || detailSize < needed) {
        switch (choice % 4) {
            case 2:  // a size that is not the path's
                // Ranges from 0 to needed + 63, so the size may be too small as well as too large.
                requiredSize = input_.Below(needed + 64);
                lastError = platform::ErrorInsufficientBuffer;
                return false;
            case 3:  // another error, or success without a buffer
                // requiredSize stays as the caller had it. Choice 3 fails, while choice 7 reports
                // success if no buffer was passed.
                lastError = input_.U32();
                return (choice & 0x04) != 0 && detail == nullptr;
            default:
                requiredSize = needed;
                lastError = platform::ErrorInsufficientBuffer;
                return false;
        }
    }
    // Even a large enough buffer fails for one byte value in eight.
    if (choice % 8 == 7) {
        lastError = ErrorNoSuchDevice;
        return false;
    }
    std::memcpy(static_cast<char*>(detail) + platform::InterfaceDetailPathOffset, path->c_str(), path->size() + 1);
    // Only paths that were really handed out are remembered, so names built from this list refer
    // to devices the caller has seen.
    listedPaths_.push_back(*path);
    lastError = 0;
    return true;
}

bool RandomReplyPc::EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) {
    Set* found = FindSet(set);
    if (!Spend() || found == nullptr || found->interfaces || index >= found->size) return false;
    // An exhausted input gives index + 1, so the nodes of a set then differ from one another and
    // none is 0.
    devInst = input_.Bool() ? input_.U32() : index + 1;
    return true;
}

std::string RandomReplyPc::PieceOfListedPath() {
    if (listedPaths_.empty()) return input_.Text(MaxIdLength);
    const std::string& path = listedPaths_[input_.Below(static_cast<std::uint32_t>(listedPaths_.size()))];
    // The start may equal the path's length, which gives an empty piece; the length drawn next
    // cannot reach past the end.
    const std::size_t start = input_.Below(static_cast<std::uint32_t>(path.size() + 1));
    std::string piece = path.substr(start, input_.Below(static_cast<std::uint32_t>(path.size() - start + 1)));
    // Only the first # changes: "usbstor#disk#1" becomes "usbstor\disk#1".
    if (const std::size_t hash = piece.find('#'); hash != std::string::npos) piece[hash] = '\\';
    return piece;
}

std::string RandomReplyPc::NewInstanceId() {
    switch (input_.Byte() % 4) {
        case 0: return input_.Text(MaxIdLength);
        case 1: return "USBSTOR\\" + PieceOfListedPath();
        case 2: return "SCSI\\" + PieceOfListedPath();
        default: return input_.Text(8) + PieceOfListedPath();
    }
}

bool RandomReplyPc::GetDeviceId(platform::DevInst, char* buffer, std::uint32_t size) {
    if (!Spend()) return false;
    const std::uint8_t choice = input_.Byte();
    // A zero byte repeats the last outcome, failure included, whichever node is asked about.
    // Before any other byte the outcome is failure.
    if (choice != 0) {
        lastIdOk_ = choice % 8 != 7;
        lastId_ = lastIdOk_ ? NewInstanceId() : std::string();
    }
    // An ID that does not fit is reported as CR_BUFFER_SMALL, with nothing written.
    if (!lastIdOk_ || lastId_.size() + 1 > size) return false;
    std::memcpy(buffer, lastId_.c_str(), lastId_.size() + 1);
    return true;
}

bool RandomReplyPc::GetParent(platform::DevInst, platform::DevInst& parent) {
    if (!Spend() || input_.Byte() % 4 == 3) return false;
    // An exhausted input reports parent 0 with success each time, so a walk that stops only on
    // failure goes on until the budget is spent.
    parent = input_.U32();
    return true;
}

bool RandomReplyPc::QueryDeviceNumber(const char*, platform::StorageDeviceNumber& number) {
    if (!Spend()) return false;
    const std::uint8_t choice = input_.Byte();
    if (choice != 0) {
        // Small numbers, so that volumes and devices meet.
        lastNumber_.ok = choice % 4 != 3;
        // The numbers are drawn even for a failing answer, which keeps the count of bytes used the
        // same; the caller's number is then left untouched.
        lastNumber_.value = {input_.Below(8), input_.Below(4), input_.Below(4)};
    }
    if (lastNumber_.ok) number = lastNumber_.value;
    return lastNumber_.ok;
}

std::uint32_t RandomReplyPc::QueryLogicalDrives() {
    if (!Spend()) return 0;
    // Until a non-zero byte comes, the mask is 0 and no drive exists.
    if (input_.Byte() != 0) lastMask_ = input_.U32() & 0x03FFFFFF;  // drives A to Z
    return lastMask_;
}

std::uint32_t RandomReplyPc::QueryDriveType(const char*) {
    return Spend() ? input_.Below(platform::DriveRamdisk + 1) : platform::DriveNoRootDir;
}

std::uint32_t RandomReplyPc::QueryWindowsDirectory(char* buffer, std::uint32_t size) {
    if (!Spend()) return 0;
    std::string directory = "C:\\WINDOWS";
    switch (input_.Byte() % 4) {
        case 1: return 0;
        case 2: directory = input_.Text(600); break;
        case 3: directory[0] = static_cast<char>('A' + input_.Below(26)); break;
        default: break;
    }
    // Too small a buffer gets the size it would need, and nothing written.
    if (directory.size() + 1 > size) return static_cast<std::uint32_t>(directory.size() + 1);
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return static_cast<std::uint32_t>(directory.size());
}

platform::MutexHandle RandomReplyPc::OpenNamedMutex(const char*) {
    // An exhausted input finds no mutex to open, while CreateNamedMutex still succeeds with it.
    // Both hand out the same token's address.
    return Spend() && input_.Bool() ? &mutexToken_ : nullptr;
}

platform::MutexHandle RandomReplyPc::CreateNamedMutex(const char*) {
    return Spend() && input_.Byte() % 8 != 7 ? &mutexToken_ : nullptr;
}

bool RandomReplyPc::ExecutableFileVersion(std::uint16_t (&version)[4]) {
    // On failure the caller's version array is left as it was.
    if (!Spend() || input_.Byte() % 4 == 3) return false;
    for (std::uint16_t& part : version) part = input_.U16();
    return true;
}

bool RandomReplyPc::IsProcessElevated() { return Spend() && input_.Byte() % 4 != 3; }

}  // namespace qx::fuzz
