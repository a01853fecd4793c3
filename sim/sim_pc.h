#pragma once
// The simulated PC: a Windows device tree, logical drives and the devices
// behind each path, reached through both seam interfaces. Time is virtual:
// sleeps and time-outs advance a clock and return at once. Every command a
// device receives is logged for tests to read.

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/command_channel.h"
#include "platform/monotonic_clock.h"
#include "platform/windows_system.h"
#include "sim/bridge.h"
#include "sim/scenario.h"

namespace qx::sim {

struct LoggedCommand {
    std::string path;
    Bytes cdb;
    platform::DataDirection direction;
    std::uint32_t transferLength;  // as the request carried it
    Bytes dataOut;
    CommandStatus status;
    bool mutexHeld;                // whether any named mutex was owned when it arrived
    std::vector<std::string> mutexesOwned;  // the names owned when it arrived
};

class SimPc final : public platform::CommandChannel, public platform::WindowsSystem, public platform::MonotonicClock {
public:
    explicit SimPc(Scenario scenario);
    ~SimPc() override;

    // What the devices received, in order.
    [[nodiscard]] const std::vector<LoggedCommand>& Log() const { return log_; }
    void ClearLog() {
        log_.clear();
        opens_.clear();
    }
    // The places in Log() of the commands for which their path was opened
    // anew: each one but those on a held path that an earlier command opened.
    [[nodiscard]] const std::vector<std::size_t>& Opens() const { return opens_; }
    [[nodiscard]] std::uint64_t ClockMs() const { return clockMs_; }
    // The virtual clock, for timing commands as the simulated PC spends them.
    std::uint64_t NowMicroseconds() override { return clockMs_ * 1000; }
    [[nodiscard]] int MaskReads() const { return maskReads_; }
    [[nodiscard]] const Scenario& GetScenario() const { return scenario_; }
    // The named bridge, or null.
    [[nodiscard]] Bridge* FindBridge(const std::string& name);
    // The file version that ExecutableFileVersion reports (0.0.0.1 unless set).
    void SetExecutableVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release, std::uint16_t build);

    // Command channel.
    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;
    // The words Windows has for the codes the simulated PC reports.
    std::string ErrorText(std::uint32_t code) override;
    // A held path stays open from its first command to its last LetGo.
    void Hold(const char* devicePath) override;
    void LetGo(const char* devicePath) override;

    // Windows system.
    platform::DeviceInfoSet GetClassDevs(const platform::Guid& cls, std::uint32_t flags) override;
    void DestroyDeviceInfoList(platform::DeviceInfoSet set) override;
    bool EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                              platform::DeviceInterfaceData& iface) override;
    bool GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface, void* detail,
                                  std::uint32_t detailSize, std::uint32_t& requiredSize,
                                  std::uint32_t& lastError) override;
    bool EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) override;
    bool GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) override;
    bool GetParent(platform::DevInst devInst, platform::DevInst& parent) override;
    bool QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) override;
    std::uint32_t QueryLogicalDrives() override;
    // The scenario's `volumes`, in order; a volume's device number is asked
    // on its name without the closing backslash, as on Windows.
    platform::VolumeSearch FirstVolume(char* name, std::uint32_t size) override;
    bool NextVolume(platform::VolumeSearch search, char* name, std::uint32_t size) override;
    void EndVolumeSearch(platform::VolumeSearch search) override;
    bool VolumePathNames(const char* volume, char* buffer, std::uint32_t size, std::uint32_t& required) override;
    // A volume's `diskExtents`, asked by its name without the closing
    // backslash or by the letter of one of its mount points ("\\.\E:").
    bool VolumeDiskNumbers(const char* volume, std::vector<std::uint32_t>& disks) override;
    [[nodiscard]] int OpenVolumeSearchCount() const { return static_cast<int>(volumeSearches_.size()); }
    // A bridge's USB device is the parent node of a device the bridge stands
    // behind; what Windows tells of it is the bridge's `host` key. Its hub is
    // one root hub, and its port its place among those USB devices, from 1.
    bool DeviceService(const char* instanceId, std::string& service) override;
    bool UsbPortNumber(const char* instanceId, std::uint32_t& port) override;
    bool UsbParentHubPath(const char* instanceId, std::string& hubPath) override;
    bool UsbConnectionSpeed(const char* hubPath, std::uint32_t port, std::uint8_t& speed) override;
    bool UsbConnectionProtocols(const char* hubPath, std::uint32_t port, platform::UsbConnectionV2& info) override;
    // The children of a bridge's USB device: the devices and device nodes
    // whose parent it is, by their instance IDs.
    bool DeviceChildIds(const char* instanceId, std::vector<std::string>& children) override;
    std::uint32_t QueryDriveType(const char* rootPath) override;
    std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) override;
    platform::MutexHandle OpenNamedMutex(const char* name) override;
    platform::MutexHandle CreateNamedMutex(const char* name) override;
    // Throws std::logic_error on a mutex another program holds for good:
    // the program would hang there.
    void WaitForMutex(platform::MutexHandle mutex) override;
    // Runs the message pump once when the mutex is held elsewhere, then
    // lets the clock run to its release or to the end of the wait.
    platform::MutexWait WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) override;
    void ReleaseNamedMutex(platform::MutexHandle mutex) override;
    void SleepFor(std::uint32_t milliseconds) override;
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override;
    // The simulated PC runs everything with administrator rights.
    bool IsProcessElevated() override { return true; }

    // Outstanding sets and owned mutexes, for tests that check nothing leaks.
    [[nodiscard]] int OpenSetCount() const { return static_cast<int>(sets_.size()); }
    [[nodiscard]] bool AnyMutexOwned() const;
    [[nodiscard]] std::vector<std::string> OwnedMutexNames() const;

    // Another program: it holds the mutex `name` for `forMs` of the clock
    // from now (HeldForGood: never lets go). With `abandoned` it ends while
    // holding it, so whoever takes it next is told the mutex was abandoned.
    static constexpr std::uint64_t HeldForGood = std::numeric_limits<std::uint64_t>::max();
    void HoldMutexElsewhere(const std::string& name, std::uint64_t forMs, bool abandoned = false);
    // The mutex `name` can be neither opened nor created (an object of that
    // name this process may not open).
    void RefuseMutex(const std::string& name) { refusedMutexes_.push_back(name); }
    // What the waiting thread does with its window messages while a mutex
    // wait blocks.
    void SetMessagePump(std::function<void()> pump) { messagePump_ = std::move(pump); }

private:
    struct DeviceSet;
    struct Node {
        std::string instanceId;
        int parent = -1;  // index into nodes_, -1: the parent request fails
    };
    struct Mutex {
        std::string name;
        int owners = 0;
        std::uint64_t heldElsewhereUntilMs = 0;
        bool abandonedElsewhere = false;
    };

    ScsiTarget* TargetFor(const std::string& path, std::optional<int>& volumePort);
    const DriveSpec* PresentDrive(char letter) const;
    const DeviceSpec* DeviceAt(const std::string& path) const;
    int NodeFor(const std::string& instanceId);
    // The host key of the bridge behind the USB device `instanceId`, and its
    // port; null when no bridge stands behind it or the key is absent.
    const WindowsHostSpec* UsbHostOf(const std::string& instanceId, std::uint32_t& port) const;
    // The host key of the bridge on root-hub port `port`; null as above.
    const WindowsHostSpec* UsbHostAt(const std::string& hubPath, std::uint32_t port) const;

    Scenario scenario_;
    int commandsReceived_ = 0;
    std::map<std::string, std::unique_ptr<Bridge>> bridges_;
    std::vector<std::unique_ptr<OrdinaryDevice>> ordinaryDevices_;  // per device index without a bridge
    std::unique_ptr<OrdinaryDevice> ordinaryVolume_;                // volumes of non-bridge disks
    std::vector<Node> nodes_;
    std::unordered_map<std::string, int> nodesById_;                // lower-cased instance ID -> node
    std::unordered_map<std::string, std::size_t> devicesByPath_;    // lower-cased path -> device index
    std::vector<int> deviceNode_;                                    // node per device, -1: none
    std::vector<std::pair<SetupClass, int>> setupNodes_;             // walk order per setup class
    std::map<std::uintptr_t, std::unique_ptr<DeviceSet>> sets_;
    std::uintptr_t nextSet_ = 1;
    std::vector<std::unique_ptr<Mutex>> mutexes_;
    std::vector<std::string> refusedMutexes_;
    std::function<void()> messagePump_;
    std::map<std::uintptr_t, std::size_t> volumeSearches_;  // search -> the next volume's index
    std::uintptr_t nextVolumeSearch_ = 1;
    std::vector<LoggedCommand> log_;
    std::vector<std::size_t> opens_;
    std::map<std::string, std::pair<int, bool>> held_;  // lower-cased path -> holds, opened
    std::uint64_t clockMs_ = 0;
    int maskReads_ = 0;
    std::uint16_t version_[4] = {0, 0, 0, 1};
};

}  // namespace qx::sim
