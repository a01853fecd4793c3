// The command channel on the system's own file and device calls.

#include "platform/win32/win32_channel.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/pass_through_direct.h"
#include "platform/win32/win32_system.h"
#include "transport/pass_through.h"

namespace qx::platform::win32 {
namespace {

constexpr const char* MissingDevice = "\\\\.\\QxNoSuchDevice0";

PassThroughRequest InquiryRequest(std::uint8_t* data, std::uint32_t length) {
    PassThroughRequest request;
    request.Cdb = {0x12, 0, 0, 0, static_cast<std::uint8_t>(length), 0};
    request.CdbLength = 6;
    request.Direction = DataDirection::In;
    request.DataBuffer = data;
    request.DataTransferLength = length;
    return request;
}

// A scratch file that stands in for a path that opens but is no SCSI device.
class ScratchFile {
public:
    ScratchFile() {
        char directory[MAX_PATH];
        char path[MAX_PATH];
        if (GetTempPathA(sizeof directory, directory) != 0 && GetTempFileNameA(directory, "qx", 0, path) != 0) {
            path_ = path;
        }
    }
    ~ScratchFile() {
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(Win32Channel, PathThatCannotBeOpenedFailsTheCommandWithoutSending) {
    Win32Channel channel;
    Win32System system;
    ScopedBackend backend(channel, system);

    std::array<std::uint8_t, 36> data;
    data.fill(0xA5);
    std::uint32_t transferred = 777;
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    EXPECT_EQ(transport::ScsiCommandIn(MissingDevice, inquiry, 6, data.data(), 36, transferred), 0);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(transferred, 777u);

    const PassThroughResult result = channel.Execute(MissingDevice, InquiryRequest(data.data(), 36));
    EXPECT_FALSE(result.Opened);
    EXPECT_FALSE(result.RequestOk);
    EXPECT_FALSE(result.Succeeded());
}

TEST(Win32Channel, OpensWithoutSharingAndReportsTheRequestsOwnError) {
    ScratchFile file;
    ASSERT_FALSE(file.Path().empty());
    std::array<std::uint8_t, 36> data{};
    Win32Channel channel;

    // Another holder, even one that shares everything, keeps the command out.
    HANDLE holder = CreateFileA(file.Path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const PassThroughResult whileHeld = channel.Execute(file.Path().c_str(), InquiryRequest(data.data(), 36));
    CloseHandle(holder);
    EXPECT_FALSE(whileHeld.Opened);
    EXPECT_EQ(whileHeld.LastError, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    // The system's own words, whose wording differs between Windows and Wine.
    const std::string words = channel.ErrorText(whileHeld.LastError);
    EXPECT_TRUE(words.ends_with(". (32)")) << words;

    // Once free it opens, and a file refuses the pass-through request: the
    // failure and the error code read after it both reach the caller.
    const PassThroughResult onFile = channel.Execute(file.Path().c_str(), InquiryRequest(data.data(), 36));
    EXPECT_TRUE(onFile.Opened);
    EXPECT_FALSE(onFile.RequestOk);
    EXPECT_NE(onFile.LastError, 0u);
    EXPECT_FALSE(onFile.Succeeded());

    // The channel closed its handle: the path opens exclusively again.
    HANDLE after = CreateFileA(file.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    if (after != INVALID_HANDLE_VALUE) CloseHandle(after);
}


// Stands where the storage driver stands: records the request as the driver
// would receive it, and answers as a device would, writing `reply` into the
// request's data for data-in.
class DriverStandIn final : public PassThroughIssuer {
public:
    std::vector<std::uint8_t> reply;
    bool fails = false;
    DWORD answersAfterMs = 0;

    const void* seenBuffer = nullptr;
    std::uint32_t seenLength = 0;
    std::uint8_t seenDataIn = 0xFF;
    std::vector<std::uint8_t> seenData;

    BOOL Issue(HANDLE, SCSI_PASS_THROUGH_DIRECT& request) override {
        if (answersAfterMs > 0) Sleep(answersAfterMs);
        seenBuffer = request.DataBuffer;
        seenLength = request.DataTransferLength;
        seenDataIn = request.DataIn;
        const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
        seenData.assign(data, data + (data ? request.DataTransferLength : 0));
        if (request.DataIn == SCSI_IOCTL_DATA_IN) {
            const std::size_t written = std::min<std::size_t>(reply.size(), request.DataTransferLength);
            std::copy_n(reply.begin(), written, static_cast<std::uint8_t*>(request.DataBuffer));
            request.DataTransferLength = static_cast<ULONG>(written);
        }
        if (fails) {
            request.ScsiStatus = 0x02;  // CHECK CONDITION
            return FALSE;
        }
        return TRUE;
    }
};

std::uintptr_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

struct TransferCase {
    const char* name;
    DataDirection direction;
    std::int32_t length;               // the caller's transfer length
    std::vector<std::uint8_t> reply;   // what the device writes, data-in
    bool fails;
    std::uint32_t expectedLength;      // DataTransferLength the driver sees
};

class AlignedTransfer : public ::testing::TestWithParam<TransferCase> {};

// Callers pass stack arrays at any address: the driver must see page-aligned
// data whose bytes are the caller's, and data-in must reach the caller.
TEST_P(AlignedTransfer, DriverSeesAlignedDataAndTheCallerGetsItsBytes) {
    const TransferCase& c = GetParam();
    ScratchFile file;
    ASSERT_FALSE(file.Path().empty());
    DriverStandIn driver;
    driver.reply = c.reply;
    driver.fails = c.fails;
    Win32Channel channel(driver);
    Win32System system;
    ScopedBackend backend(channel, system);

    // The caller's bytes start at an odd address, between two guard bytes.
    alignas(16) std::array<std::uint8_t, 600> memory;
    memory.fill(0xEE);
    std::uint8_t* buffer = memory.data() + 1;
    for (std::int32_t i = 0; i < c.length; ++i) buffer[i] = static_cast<std::uint8_t>(0x40 + i);
    const std::vector<std::uint8_t> before(buffer, buffer + c.length);

    const std::uint8_t cdb[6] = {c.direction == DataDirection::In ? std::uint8_t{0x12} : std::uint8_t{0x3B}, 0, 0, 0,
                                 static_cast<std::uint8_t>(c.length), 0};
    std::uint32_t transferred = 0;
    const int ok = c.direction == DataDirection::In
                       ? transport::ScsiCommandIn(file.Path().c_str(), cdb, 6, buffer, c.length, transferred)
                       : transport::ScsiCommandOut(file.Path().c_str(), cdb, 6, buffer, c.length, transferred);
    EXPECT_EQ(ok, c.fails ? 0 : 1);

    EXPECT_EQ(driver.seenDataIn, c.direction == DataDirection::In ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT);
    EXPECT_EQ(driver.seenLength, c.expectedLength);
    if (c.length == 0) {
        EXPECT_EQ(driver.seenBuffer, nullptr);
    } else {
        ASSERT_NE(driver.seenBuffer, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(driver.seenBuffer) % PageSize(), 0u);
    }

    // What the driver was handed: the caller's bytes, or the carrier of a
    // single byte (cleared for data-in, the byte and a zero for data-out).
    std::vector<std::uint8_t> handed = before;
    if (c.length == 1) handed = {static_cast<std::uint8_t>(c.direction == DataDirection::Out ? before[0] : 0), 0};
    EXPECT_EQ(driver.seenData, handed);

    // What the caller holds afterwards: for data-in the device's bytes over
    // its own, even when the command failed; data-out leaves it alone.
    std::vector<std::uint8_t> expected = before;
    if (c.direction == DataDirection::In) {
        std::copy_n(c.reply.begin(), std::min<std::size_t>(c.reply.size(), expected.size()), expected.begin());
    }
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + c.length), expected);
    EXPECT_EQ(memory[0], 0xEE);
    EXPECT_EQ(memory[1 + static_cast<std::size_t>(c.length)], 0xEE);
    if (!c.fails) {
        const std::size_t moved = c.direction == DataDirection::In ? std::min<std::size_t>(c.reply.size(), c.expectedLength)
                                                                    : c.expectedLength;
        EXPECT_EQ(transferred, moved);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, AlignedTransfer,
    ::testing::Values(
        TransferCase{"DataIn", DataDirection::In, 36, std::vector<std::uint8_t>(36, 0x5A), false, 36},
        // Bytes the device leaves unwritten keep the caller's values.
        TransferCase{"ShortDataIn", DataDirection::In, 36, {1, 2, 3, 4, 5, 6, 7, 8}, false, 36},
        TransferCase{"FailedDataIn", DataDirection::In, 18, {0x70, 0, 5}, true, 18},
        TransferCase{"DataOut", DataDirection::Out, 512, {}, false, 512},
        TransferCase{"OneByteIn", DataDirection::In, 1, {0x5A, 0x77}, false, 2},
        TransferCase{"FailedOneByteIn", DataDirection::In, 1, {0x33, 0x44}, true, 2},
        TransferCase{"OneByteOut", DataDirection::Out, 1, {}, false, 2},
        TransferCase{"NoDataIn", DataDirection::In, 0, {}, false, 0},
        TransferCase{"NoDataOut", DataDirection::Out, 0, {}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Wine carries the request to Linux's SG_IO and reports the kernel's abort at
// the time-out as a request done with status GOOD and no data: only the time
// the answer took shows the time-out.
TEST(Win32Channel, AnAnswerThatComesAfterTheTimeOutFailsAsATimeOut) {
    struct Case {
        const char* name;
        DWORD answersAfterMs;
        bool timedOut;
    };
    for (const Case& c : {Case{"in time", 0, false}, Case{"after the time-out", 1100, true}}) {
        SCOPED_TRACE(c.name);
        ScratchFile file;
        ASSERT_FALSE(file.Path().empty());
        DriverStandIn driver;
        driver.answersAfterMs = c.answersAfterMs;
        Win32Channel channel(driver);
        std::array<std::uint8_t, 36> data{};
        PassThroughRequest request = InquiryRequest(data.data(), 36);
        request.TimeOutValue = 1;
        const PassThroughResult result = channel.Execute(file.Path().c_str(), request);
        EXPECT_EQ(result.TimedOut, c.timedOut);
        EXPECT_EQ(result.Succeeded(), !c.timedOut);
        EXPECT_EQ(result.LastError, c.timedOut ? static_cast<std::uint32_t>(ERROR_SEM_TIMEOUT) : 0u);
    }
}

}  // namespace
}  // namespace qx::platform::win32

namespace qx::platform::win32 {
namespace {

// Whether another program could open `path` without sharing now.
bool OpensExclusively(const std::string& path) {
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    CloseHandle(other);
    return true;
}

TEST(Win32Channel, AHeldPathKeepsItsOneOpenFromTheFirstCommandToTheLetGo) {
    ScratchFile file;
    ASSERT_FALSE(file.Path().empty());
    std::array<std::uint8_t, 36> data{};
    Win32Channel channel;
    const char* path = file.Path().c_str();

    channel.Hold(path);
    channel.Hold(path);  // nested, as a page write inside a flash release
    EXPECT_TRUE(OpensExclusively(file.Path())) << "opened before any command";
    EXPECT_TRUE(channel.Execute(path, InquiryRequest(data.data(), 36)).Opened);
    // Between two commands of the stretch no other program gets in.
    EXPECT_FALSE(OpensExclusively(file.Path()));
    EXPECT_TRUE(channel.Execute(path, InquiryRequest(data.data(), 36)).Opened);
    channel.LetGo(path);
    EXPECT_FALSE(OpensExclusively(file.Path())) << "let go at the inner end";
    channel.LetGo(path);
    EXPECT_TRUE(OpensExclusively(file.Path()));
}

TEST(Win32Channel, AHeldPathAnotherProgramHoldsIsTriedBrieflyThenRefused) {
    ScratchFile file;
    ASSERT_FALSE(file.Path().empty());
    std::array<std::uint8_t, 36> data{};
    Win32Channel channel;
    HANDLE other = CreateFileA(file.Path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    channel.Hold(file.Path().c_str());
    const ULONGLONG start = GetTickCount64();
    const PassThroughResult refused = channel.Execute(file.Path().c_str(), InquiryRequest(data.data(), 36));
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_FALSE(refused.Opened);
    EXPECT_EQ(refused.LastError, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_GE(took, (HeldOpenAttempts - 1) * HeldOpenRetryMs - 50);
    // Let go by the other program during the tries, the stretch goes ahead.
    HANDLE closer = CreateThread(
        nullptr, 0,
        [](void* handle) -> DWORD {
            Sleep(250);
            CloseHandle(static_cast<HANDLE>(handle));
            return 0;
        },
        other, 0, nullptr);
    EXPECT_TRUE(channel.Execute(file.Path().c_str(), InquiryRequest(data.data(), 36)).Opened);
    WaitForSingleObject(closer, 5000);
    CloseHandle(closer);
    channel.LetGo(file.Path().c_str());
}

TEST(Win32Channel, AVolumeIsOpenedSharedForReadingAndWriting) {
    // The system drive's volume is always open elsewhere with sharing; a
    // command channel that asked for none could not open it at all.
    char directory[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryA(directory, sizeof directory), 0u);
    const std::string volume = std::string("\\\\.\\") + directory[0] + ":";
    HANDLE shared = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (shared == INVALID_HANDLE_VALUE) GTEST_SKIP() << "the volume cannot be opened here: " << GetLastError();
    std::array<std::uint8_t, 36> data{};
    Win32Channel channel;
    EXPECT_TRUE(channel.Execute(volume.c_str(), InquiryRequest(data.data(), 36)).Opened);
    CloseHandle(shared);
}

}  // namespace
}  // namespace qx::platform::win32
