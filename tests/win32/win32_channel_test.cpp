// The command channel on the system's own file and device calls.

#include "discovery/platform/win32/win32_channel.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "discovery/platform/backend.h"
#include "discovery/platform/win32/win32_system.h"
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

}  // namespace
}  // namespace qx::platform::win32
