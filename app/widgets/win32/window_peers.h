#pragma once
// The peers that tie controls to their windows. A peer owns its window, finds
// itself from the window handle, and turns the window's notifications into
// the control's user actions.

#include <windows.h>

#include <vector>

#include "app/widgets/application.h"
#include "app/widgets/controls.h"
#include "app/widgets/form.h"
#include "app/widgets/win32/win32_backend.h"

namespace qx::widgets::win32 {

class WindowPeer : public ControlPeer {
public:
    WindowPeer(Win32Backend& backend, TApplication& application, TControl& control, HWND window);
    ~WindowPeer() override;

    // The peer of a window this process created and has not yet destroyed, or
    // null: a handle another process names finds nothing.
    static WindowPeer* FromHandle(HWND window);
    [[nodiscard]] HWND Handle() const { return window_; }
    [[nodiscard]] TControl& Control() const { return control_; }
    [[nodiscard]] TApplication& Application() const { return application_; }

    void Changed(Property what) override;
    // A WM_COMMAND notification code from this control's window.
    virtual void Notify(WORD /*code*/) {}
    // Answers WM_CTLCOLOR* for this control; false leaves the default colours.
    virtual bool CtlColor(HDC /*dc*/, LRESULT& /*brush*/) { return false; }
    // Paints one item of an owner-drawn control.
    virtual void DrawItem(const DRAWITEMSTRUCT& /*item*/) {}

protected:
    [[nodiscard]] Win32Backend& Backend() const { return backend_; }
    // Replaces the window procedure; the original one is CallOriginal's.
    void Subclass(WNDPROC procedure);
    LRESULT CallOriginal(UINT message, WPARAM wParam, LPARAM lParam) const;

private:
    Win32Backend& backend_;
    TApplication& application_;
    TControl& control_;
    HWND window_;
    WNDPROC original_ = nullptr;
};

// What a parent window does with its children's messages: notifications,
// colours and item painting go to the child's peer. True when handled.
bool RouteChildMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

class FormWindowPeer final : public WindowPeer, public FormPeer {
public:
    // Registers the window for the form's device-interface notifications.
    FormWindowPeer(Win32Backend& backend, TForm& form, HWND window);
    ~FormWindowPeer() override;
    static HWND CreateFormWindow(Win32Backend& backend, TForm& form);

    void DefaultHandler(TMessage& message) override;
    void ShowWindow() override;
    void SetTimer(std::uintptr_t id, std::uint32_t ms) override;
    void KillTimer(std::uintptr_t id) override;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    TForm& form_;
    HWND lastFocus_ = nullptr;
    std::vector<HDEVNOTIFY> notifications_;
};

// Creates the window of `control` inside `parent` and its peer.
std::unique_ptr<ControlPeer> CreateControlPeer(Win32Backend& backend, TApplication& application, TControl& control,
                                               HWND parent, int id);

}  // namespace qx::widgets::win32
