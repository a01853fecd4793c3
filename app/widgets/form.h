#pragma once
// A form: the top-level window holding the controls, with its message
// dispatch. Every form has a thin fixed frame (it cannot be resized) and is
// centred on the desktop when shown.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/widgets/controls.h"
#include "platform/windows_system.h"

namespace qx::widgets {

class TApplication;

// A window message as the form's dispatch sees it.
struct TMessage {
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

// What the peer of a form does beyond any control's peer.
class FormPeer {
public:
    virtual ~FormPeer() = default;
    // The message the form's dispatch did not take (default window handling).
    virtual void DefaultHandler(TMessage& message) = 0;
    // Makes the window visible, centred on the desktop.
    virtual void ShowWindow() = 0;
    // Starts or restarts the window's timer `id` (WM_TIMER every `ms`).
    virtual void SetTimer(std::uintptr_t id, std::uint32_t ms) = 0;
    virtual void KillTimer(std::uintptr_t id) = 0;
};

inline constexpr std::uint32_t WmTimer = 0x0113;

class TForm : public TWinControl {
public:
    // `className` names the window class, so other programs can find the window.
    TForm(TApplication& owner, std::string className, std::string name);
    ~TForm() override;

    [[nodiscard]] TApplication& Owner() const { return owner_; }
    [[nodiscard]] const std::string& ClassName() const { return className_; }

    int ClientWidth = 0;
    int ClientHeight = 0;
    bool SystemMenu = true;  // BorderIcons biSystemMenu
    bool MinimizeBox = true;  // BorderIcons biMinimize
    bool MaximizeBox = false;
    TColor Color = clBtnFace;
    int IconResource = 0;  // 0: none

    TNotifyEvent OnShow;
    // Device-interface classes whose arrivals and removals reach Dispatch as
    // WM_DEVICECHANGE, besides the broadcasts every top-level window gets;
    // set before the form is shown.
    std::vector<platform::Guid> DeviceNotifications;

    // Runs OnShow, then makes the window visible.
    void Show();
    [[nodiscard]] bool Showing() const { return showing_; }

    // Every message of the form's window passes here; what a form does not
    // take goes to DefaultHandler.
    virtual void Dispatch(TMessage& message);
    void DefaultHandler(TMessage& message);

    // Timer `id` sends WM_TIMER with wParam `id` to Dispatch every `ms` until
    // killed; setting a running one starts its period again.
    void SetTimer(std::uintptr_t id, std::uint32_t ms);
    void KillTimer(std::uintptr_t id);
    [[nodiscard]] bool TimerRunning(std::uintptr_t id) const { return timers_.contains(id); }

private:
    std::set<std::uintptr_t> timers_;
    TApplication& owner_;
    std::string className_;
    bool showing_ = false;
};

}  // namespace qx::widgets
