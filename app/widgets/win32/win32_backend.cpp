/*
 * Puts forms on Win32 windows and pumps their messages. Realize creates the form's window,
 * attaches its peer and then creates the controls depth first, so each child finds its parent's
 * handle ready. The first form realized becomes the main window, which the message loop, the
 * message boxes and the application window's procedure refer to. That procedure is static and
 * reaches the backend through a file-wide pointer, which names the backend constructed last.
 */
#include "app/widgets/win32/win32_backend.h"

#include <algorithm>
#include <vector>

#include "app/widgets/win32/window_peers.h"

namespace qx::widgets::win32 {
namespace {

constexpr const char* AppWindowClass = "TApplication";
constexpr int FirstControlId = 100;

Win32Backend* appWindowOwner = nullptr;

// Children whose windows take part in tabbing come first, in tab order, so
// their z-order is the tab order; the others follow in creation order.
std::vector<TControl*> CreationOrder(const TWinControl& parent) {
    std::vector<TControl*> order;
    for (const auto& child : parent.Children()) order.push_back(child.get());
    // Tab orders 2, none, 0 come out as 0, 2, none. Two controls without a tab order compare as
    // equal, and the stable sort keeps them in creation order.
    std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
        const bool aTabs = a->TabOrder() != NoTabOrder;
        const bool bTabs = b->TabOrder() != NoTabOrder;
        if (aTabs != bTabs) return aTabs;
        return aTabs && a->TabOrder() < b->TabOrder();
    });
    return order;
}

// nextId is shared by reference through the recursion, so ids stay unique across nested
// containers. The peer is attached before descending, because the children need its window as
// their parent.
void RealizeChildren(Win32Backend& backend, TApplication& application, TWinControl& parent, HWND parentWindow,
                     int& nextId) {
    for (TControl* control : CreationOrder(parent)) {
        control->AttachPeer(CreateControlPeer(backend, application, *control, parentWindow, nextId++));
        if (auto* container = dynamic_cast<TWinControl*>(control); container && !container->Children().empty()) {
            RealizeChildren(backend, application, *container,
                            static_cast<WindowPeer*>(container->Peer())->Handle(), nextId);
        }
    }
}

}  // namespace

COLORREF ColorRefOf(TColor color) {
    // clBtnFace, 0xFF00000F, asks Windows for system colour 15, while clGreen, 0x00008000, has an
    // empty high byte and passes through unchanged.
    if ((color & clSystemColor) == clSystemColor) return GetSysColor(static_cast<int>(color & 0xFF));
    return static_cast<COLORREF>(color & 0x00FFFFFF);
}

Win32Backend::Win32Backend(HINSTANCE instance, int iconResource) : instance_(instance) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(iconResource));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = AppWindowClass;
    RegisterClassA(&windowClass);
    appWindowOwner = this;
}

HWND Win32Backend::ApplicationWindow() {
    if (appWindow_) return appWindow_;
    // Zero-sized at the desktop's centre: it only carries the taskbar button.
    appWindow_ = CreateWindowExA(0, AppWindowClass, "", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU |
                                 WS_MINIMIZEBOX, GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                                 0, 0, nullptr, nullptr, instance_, nullptr);
    if (!appWindow_) throw Exception("The application window cannot be created");
    return appWindow_;
}

Win32Backend::~Win32Backend() {
    // Cleared first, so messages sent by DestroyWindow find no backend and go to the default
    // procedure.
    appWindowOwner = nullptr;
    if (appWindow_) DestroyWindow(appWindow_);
    for (auto& [key, font] : fonts_) DeleteObject(font);
}

HFONT Win32Backend::FontFor(const TFont& font) {
    // Colour is left out of the key because a GDI font has none; fonts that differ in colour alone
    // share a handle.
    const auto key = std::make_tuple(font.Name, font.Height, font.Bold, static_cast<int>(font.Charset));
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    HFONT handle = CreateFontA(font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, font.Charset,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               font.Name.c_str());
    fonts_.emplace(key, handle);
    return handle;
}

void Win32Backend::Realize(TForm& form) {
    // A form shown again keeps the windows it has.
    if (form.Peer()) return;
    HWND window = FormWindowPeer::CreateFormWindow(*this, form);
    // Must come before the controls are created: what they send the form during creation, such as
    // WM_MEASUREITEM, is dispatched through this peer.
    form.AttachPeer(std::make_unique<FormWindowPeer>(*this, form, window));
    if (!mainWindow_) mainWindow_ = window;
    int nextId = FirstControlId;
    RealizeChildren(*this, form.Owner(), form, window, nextId);
}

void Win32Backend::TitleChanged(const std::string& title) { SetWindowTextA(ApplicationWindow(), title.c_str()); }

void Win32Backend::RunMessageLoop(TApplication&) {
    MSG message;
    // GetMessageA returns 0 for the WM_QUIT that Terminate posts and -1 on an error; either ends
    // the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // Tab, the arrow keys and Enter move between and press controls as in a dialog.
        if (mainWindow_ && IsDialogMessageA(mainWindow_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void Win32Backend::Terminate() { PostQuitMessage(0); }

void Win32Backend::ShowErrorBox(const std::string& caption, const std::string& text) {
    // Reads appWindow_ directly, so showing an error never creates the application window; if that
    // handle is null too, the box has no owner.
    HWND owner = mainWindow_ && IsWindowVisible(mainWindow_) ? mainWindow_ : appWindow_;
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void Win32Backend::ShowWarningBox(const std::string& caption, const std::string& text) {
    HWND owner = mainWindow_ && IsWindowVisible(mainWindow_) ? mainWindow_ : appWindow_;
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

// The taskbar button belongs to this window: minimising the form minimises
// it, restoring or activating it brings the form back, closing it closes
// the form.
LRESULT CALLBACK Win32Backend::AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND mainWindow = appWindowOwner ? appWindowOwner->mainWindow_ : nullptr;
    if (mainWindow) {
        switch (message) {
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of this wParam itself, so they are masked off before
            // comparing.
            if ((wParam & 0xFFF0) == SC_RESTORE) {
                const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
                ::ShowWindow(mainWindow, SW_SHOW);
                SetActiveWindow(mainWindow);
                return result;
            }
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                // Sent on to the form's window, so the close passes through the form's own
                // Dispatch, which can take it.
                PostMessageA(mainWindow, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        case WM_ACTIVATE:
            // Activation moves on to the form only if it can take it; a hidden form, or one
            // disabled behind a modal box, is left alone.
            if (LOWORD(wParam) != WA_INACTIVE && IsWindowVisible(mainWindow) && IsWindowEnabled(mainWindow)) {
                SetActiveWindow(mainWindow);
                return 0;
            }
            break;
        case WM_CLOSE:
            PostMessageA(mainWindow, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace qx::widgets::win32
