// The Windows-system seam's USB host queries: a device node's service, port
// and children, its hub, and the hub's word on the port's connection. Each asks the
// system only; nothing reaches the USB device.

#include "platform/win32/win32_system.h"

#include <windows.h>
#include <winioctl.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <usbioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace qx::platform::win32 {
namespace {

static_assert(UsbLowSpeed == ::UsbLowSpeed && UsbFullSpeed == ::UsbFullSpeed && UsbHighSpeed == ::UsbHighSpeed &&
              UsbSuperSpeed == ::UsbSuperSpeed);

// GUID_DEVINTERFACE_USB_HUB, spelled out so no translation unit has to define it.
constexpr GUID UsbHubInterface{0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

// One node's registry property, opened by its instance ID in a set of its own.
bool NodeProperty(const char* instanceId, DWORD property, void* value, DWORD size, DWORD& type) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    const bool ok = SetupDiOpenDeviceInfoA(set, instanceId, nullptr, 0, &node) != FALSE &&
                    SetupDiGetDeviceRegistryPropertyA(set, &node, property, &type, static_cast<PBYTE>(value), size,
                                                      nullptr) != FALSE;
    SetupDiDestroyDeviceInfoList(set);
    return ok;
}

// A bridge presents a handful of units; the bound keeps a list of siblings
// that never ends from holding the run.
constexpr int MaxChildNodes = 64;

// A hub, opened for query only: the connection requests need no access rights.
HANDLE OpenHub(const char* hubPath) {
    return CreateFileA(hubPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool Win32System::DeviceService(const char* instanceId, std::string& service) {
    char name[256] = {};
    DWORD type = 0;
    // One byte short of the buffer keeps a terminator even when the value has none.
    if (!NodeProperty(instanceId, SPDRP_SERVICE, name, sizeof name - 1, type) || type != REG_SZ) return false;
    service = name;
    return !service.empty();
}

bool Win32System::DeviceChildIds(const char* instanceId, std::vector<std::string>& children) {
    DEVINST node = 0;
    if (CM_Locate_DevNodeA(&node, const_cast<char*>(instanceId), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return false;
    children.clear();
    DEVINST child = 0;
    CONFIGRET next = CM_Get_Child(&child, node, 0);
    for (int n = 0; next == CR_SUCCESS && n < MaxChildNodes; ++n) {
        char id[MAX_DEVICE_ID_LEN + 1] = {};
        if (CM_Get_Device_IDA(child, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return false;
        children.emplace_back(id);
        next = CM_Get_Sibling(&child, child, 0);
    }
    return next == CR_NO_SUCH_DEVNODE;
}

bool Win32System::UsbPortNumber(const char* instanceId, std::uint32_t& port) {
    DWORD address = 0;
    DWORD type = 0;
    if (!NodeProperty(instanceId, SPDRP_ADDRESS, &address, sizeof address, type) || type != REG_DWORD) return false;
    port = address;
    return port != 0;
}

bool Win32System::UsbParentHubPath(const char* instanceId, std::string& hubPath) {
    DEVINST node = 0;
    DEVINST hub = 0;
    char hubId[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Locate_DevNodeA(&node, const_cast<char*>(instanceId), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS ||
        CM_Get_Parent(&hub, node, 0) != CR_SUCCESS ||
        CM_Get_Device_IDA(hub, hubId, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return false;
    }
    HDEVINFO set = SetupDiGetClassDevsA(&UsbHubInterface, hubId, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    DWORD required = 0;
    bool found = false;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &UsbHubInterface, 0, &iface) != FALSE) {
        SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);
        if (required > sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
            std::vector<std::byte> buffer(required);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, nullptr) != FALSE) {
                const std::size_t offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
                const char* path = detail->DevicePath;
                hubPath.assign(path, strnlen(path, required - offset));
                found = !hubPath.empty();
            }
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

bool Win32System::UsbConnectionSpeed(const char* hubPath, std::uint32_t port, std::uint8_t& speed) {
    HANDLE hub = OpenHub(hubPath);
    if (hub == INVALID_HANDLE_VALUE) return false;
    // Room for the pipes of an open configuration: a reply cut short of them
    // is refused by the hub driver.
    std::vector<std::byte> buffer(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + 32 * sizeof(USB_PIPE_INFO));
    auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer.data());
    info->ConnectionIndex = port;
    DWORD returned = 0;
    const DWORD size = static_cast<DWORD>(buffer.size());
    const BOOL ok = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info, size, info, size,
                                    &returned, nullptr);
    CloseHandle(hub);
    if (ok == FALSE || returned < offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList) ||
        info->ConnectionStatus != DeviceConnected) {
        return false;
    }
    speed = info->Speed;
    return true;
}

bool Win32System::UsbConnectionProtocols(const char* hubPath, std::uint32_t port, UsbConnectionV2& found) {
    HANDLE hub = OpenHub(hubPath);
    if (hub == INVALID_HANDLE_VALUE) return false;
    USB_NODE_CONNECTION_INFORMATION_EX_V2 info{};
    info.ConnectionIndex = port;
    info.Length = sizeof info;
    info.SupportedUsbProtocols.ul = UsbConnectionV2::Usb110 | UsbConnectionV2::Usb200 | UsbConnectionV2::Usb300;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &info, sizeof info, &info,
                                    sizeof info, &returned, nullptr);
    CloseHandle(hub);
    if (ok == FALSE || returned < sizeof info) return false;
    found.SupportedUsbProtocols = info.SupportedUsbProtocols.ul;
    found.Flags = info.Flags.ul;
    return true;
}

}  // namespace qx::platform::win32
