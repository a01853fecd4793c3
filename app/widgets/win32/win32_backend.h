#pragma once
// The widget layer on real Win32 controls. Every control becomes a window of
// the matching standard class; the form's window procedure hands each message
// to the form's dispatch, and notifications of the controls come back to the
// control state as user actions. An application window, zero-sized, owns the
// form and carries the application's title on the taskbar.

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "app/widgets/application.h"

namespace qx::widgets::win32 {

class Win32Backend final : public WidgetBackend {
public:
    // `iconResource`: the icon of the application window.
    Win32Backend(HINSTANCE instance, int iconResource);
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    void Realize(TForm& form) override;
    void TitleChanged(const std::string& title) override;
    void RunMessageLoop(TApplication& application) override;
    void Terminate() override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    void ShowWarningBox(const std::string& caption, const std::string& text) override;

    [[nodiscard]] HINSTANCE Instance() const { return instance_; }
    // The window that owns the forms, created on first use; throws when it cannot be.
    HWND ApplicationWindow();
    // A font handle for `font` (its colour aside), kept until the backend goes.
    HFONT FontFor(const TFont& font);
    // The form that minimising and activating the application window act on.
    [[nodiscard]] HWND MainWindow() const { return mainWindow_; }

private:
    static LRESULT CALLBACK AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HWND appWindow_ = nullptr;
    HWND mainWindow_ = nullptr;
    std::map<std::tuple<std::string, int, bool, int>, HFONT> fonts_;
};

// A TColor as the COLORREF it stands for.
COLORREF ColorRefOf(TColor color);

}  // namespace qx::widgets::win32
