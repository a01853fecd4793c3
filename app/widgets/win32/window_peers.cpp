/*
 * Connects each control's state with a real window in both directions. Property changes reach the
 * window through the peer's Changed, while notifications arrive at the parent window, where
 * RouteChildMessage looks up the sender's handle and calls its peer. A form's messages pass
 * TForm::Dispatch before DefaultHandler routes them, group boxes route those of their own
 * children, and edits are subclassed to filter typed characters. A peer enters the handle table
 * when constructed, and leaves it before destroying its window.
 */
#include "app/widgets/win32/window_peers.h"

#include <dbt.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace qx::widgets::win32 {
namespace {

// The peers of the windows this process created, by handle. Messages name
// windows by handle (WM_COMMAND's lParam, WM_CTLCOLOR*, DRAWITEMSTRUCT), and
// any process can send them naming a window of its own; only a handle found
// here leads to a peer. A window property would be readable and settable
// from outside, so nothing about a window's own data is trusted.
std::unordered_map<HWND, WindowPeer*>& Peers() {
    static std::unordered_map<HWND, WindowPeer*> peers;
    return peers;
}

// Item height of the owner-drawn list being created: the list asks for it
// before its window has a peer.
int creatingItemHeight = 0;

constexpr int DropDownCount = 8;  // lines the open list shows

template <typename T>
T& ControlAs(const WindowPeer& peer) {
    return static_cast<T&>(peer.Control());
}

std::string WindowText(HWND window) {
    // The extra character is room for the terminating zero, which the count returned by
    // GetWindowTextA excludes: "12345" needs a buffer of 6 and ends up with size 5.
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

class ButtonPeer final : public WindowPeer {
public:
    using WindowPeer::WindowPeer;
    void Notify(WORD code) override {
        if (code == BN_CLICKED) ControlAs<TButton>(*this).Click();
    }
};

class CheckBoxPeer final : public WindowPeer {
public:
    CheckBoxPeer(Win32Backend& backend, TApplication& application, TControl& control, HWND window)
        : WindowPeer(backend, application, control, window) {
        // Sends the state the check box was given before it had a window, since the creation call
        // carries only its caption.
        Changed(Property::Checked);
    }
    void Changed(Property what) override {
        if (what != Property::Checked) return WindowPeer::Changed(what);
        // BM_SETCHECK sends no BN_CLICKED, so the box's handler stays out of it.
        SendMessageA(Handle(), BM_SETCHECK, ControlAs<TCheckBox>(*this).Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void Notify(WORD code) override {
        if (code == BN_CLICKED) {
            // An automatic check box has already changed its mark when BN_CLICKED arrives, so
            // BM_GETCHECK reads the new state.
            ControlAs<TCheckBox>(*this).UserToggled(SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED);
        }
    }
};

class ComboBoxPeer final : public WindowPeer {
public:
    ComboBoxPeer(Win32Backend& backend, TApplication& application, TControl& control, HWND window)
        : WindowPeer(backend, application, control, window) {
        const int itemHeight = ControlAs<TComboBox>(*this).ItemHeight;
        // Index -1 sets the height of the closed box's selection field; index 0 sets the height
        // that all items of a fixed-height list share.
        SendMessageA(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), itemHeight);
        SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, itemHeight);
        Changed(Property::Items);
    }
    void Changed(Property what) override {
        auto& combo = ControlAs<TComboBox>(*this);
        if (what == Property::Items) {
            const auto& items = combo.Items();
            const auto shown = static_cast<std::size_t>(SendMessageA(Handle(), CB_GETCOUNT, 0, 0));
            // One item more than the window holds is taken as an append, which is what AddItem
            // causes: with 3 shown and 4 in the state, only the last is sent. Any other count,
            // such as the empty list after ClearItems, rebuilds the list. Code that also changed
            // earlier items while adding one would not be noticed here.
            if (items.size() == shown + 1) {
                SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items.back().c_str()));
            } else {
                SendMessageA(Handle(), CB_RESETCONTENT, 0, 0);
                for (const auto& item : items) {
                    SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
                }
            }
            // CB_RESETCONTENT drops the window's selection, so the index is sent again after the
            // items; -1 selects nothing.
            what = Property::ItemIndex;
        }
        // CB_SETCURSEL sends no CBN_SELCHANGE, so OnChange stays out of it.
        if (what == Property::ItemIndex) {
            SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(combo.ItemIndex()), 0);
            return;
        }
        WindowPeer::Changed(what);
    }
    void Notify(WORD code) override {
        if (code == CBN_SELCHANGE) {
            // CB_GETCURSEL gives -1 when nothing is selected, which UserSelected stores as it is.
            ControlAs<TComboBox>(*this).UserSelected(static_cast<int>(SendMessageA(Handle(), CB_GETCURSEL, 0, 0)));
        }
    }
    // Each item's text 2 pixels from the item's left edge, at its top; the
    // selected one in the highlight colours.
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        const auto& combo = ControlAs<TComboBox>(*this);
        const bool selected = (item.itemState & ODS_SELECTED) != 0;
        const bool disabled = (item.itemState & ODS_DISABLED) != 0;
        HDC dc = item.hDC;
        HBRUSH background = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        FillRect(dc, &item.rcItem, background);
        COLORREF textColor = ColorRefOf(combo.Font().Color);
        if (selected) textColor = GetSysColor(COLOR_HIGHLIGHTTEXT);
        // Tested after the selection, so a disabled item is grey even when it is also selected.
        if (disabled) textColor = GetSysColor(COLOR_GRAYTEXT);
        // When there is no item to draw, itemID is the unsigned form of -1. The cast turns it back
        // into -1 and the range check skips the text, while background and focus rectangle are
        // still drawn.
        const int index = static_cast<int>(item.itemID);
        if (index >= 0 && index < static_cast<int>(combo.Items().size())) {
            const std::string& text = combo.Items()[static_cast<std::size_t>(index)];
            // The font belongs to the backend's cache and the device context to the control, so
            // the previous font is selected again afterwards.
            HGDIOBJ previousFont = SelectObject(dc, Backend().FontFor(combo.Font()));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, textColor);
            TextOutA(dc, item.rcItem.left + 2, item.rcItem.top, text.c_str(), static_cast<int>(text.size()));
            SelectObject(dc, previousFont);
        }
        if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
    }
};

class EditPeer final : public WindowPeer {
public:
    EditPeer(Win32Backend& backend, TApplication& application, TControl& control, HWND window)
        : WindowPeer(backend, application, control, window) {
        // An edit control takes a limit of 0 as its own maximum, which matches MaxLength's meaning
        // of no limit. The field is read only here, so it has to be set before the window is
        // created.
        SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(ControlAs<TEdit>(*this).MaxLength), 0);
        Subclass(Procedure);
    }
    void Notify(WORD code) override {
        // EN_CHANGE also follows a SetWindowTextA made by Changed. UserEdited stores the text
        // without telling the peer, so the exchange ends there instead of going round again.
        if (code == EN_CHANGE) ControlAs<TEdit>(*this).UserEdited(WindowText(Handle()));
    }
    // The font's colour on the window colour, read-only or not.
    bool CtlColor(HDC dc, LRESULT& brush) override {
        SetTextColor(dc, ColorRefOf(Control().Font().Color));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        // System brushes belong to Windows and must not be deleted, so one can be handed out for
        // each message.
        brush = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    }

private:
    // Typed characters pass the edit's key handler first, which may discard them.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Needs no null check: the procedure is installed after the peer enters the handle table
        // and removed before the peer leaves it.
        auto* peer = static_cast<EditPeer*>(FromHandle(window));
        if (message == WM_CHAR) {
            const char typed = static_cast<char>(wParam);
            // Stays '\0' if the handler throws, so after the error is shown the character is
            // dropped.
            char passed = '\0';
            peer->Application().DeliverEvent([&] { passed = ControlAs<TEdit>(*peer).KeyPress(typed); });
            if (passed == '\0') return 0;
            // Going through unsigned char prevents sign extension: where char is signed, 0xE9 is
            // -23 and would otherwise become a huge wParam.
            wParam = static_cast<unsigned char>(passed);
        }
        return peer->CallOriginal(message, wParam, lParam);
    }
};

class GroupBoxPeer final : public WindowPeer {
public:
    GroupBoxPeer(Win32Backend& backend, TApplication& application, TControl& control, HWND window)
        : WindowPeer(backend, application, control, window) {
        Subclass(Procedure);
    }

private:
    // The controls inside report to the group box; their peers get it.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* peer = static_cast<GroupBoxPeer*>(FromHandle(window));
        LRESULT result = 0;
        bool handled = false;
        // Controls notify their immediate parent, so without this routing those inside a group box
        // would not reach their peers. If a handler throws, handled stays false and the original
        // procedure receives the message.
        peer->Application().DeliverEvent([&] { handled = RouteChildMessage(message, wParam, lParam, result); });
        return handled ? result : peer->CallOriginal(message, wParam, lParam);
    }
};

class LabelPeer final : public WindowPeer {
public:
    using WindowPeer::WindowPeer;
};

struct WindowKind {
    const char* className;
    DWORD style;
    DWORD extendedStyle;
};

WindowKind KindOf(const TControl& control) {
    // WS_GROUP starts a new group at the control, and the arrow keys of dialog navigation stay
    // within a group.
    constexpr DWORD tabbing = WS_TABSTOP | WS_GROUP;
    switch (control.Kind()) {
    case ControlKind::Button:
        return {"BUTTON", BS_PUSHBUTTON | tabbing, 0};
    case ControlKind::CheckBox:
        return {"BUTTON", BS_AUTOCHECKBOX | tabbing, 0};
    case ControlKind::ComboBox:
        // With CBS_HASSTRINGS the control copies the text given to CB_ADDSTRING. Without it an
        // owner-drawn list would keep the bare pointer, which a later change of the items could
        // leave dangling.
        return {"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | tabbing, 0};
    case ControlKind::GroupBox:
        // WS_EX_CONTROLPARENT lets Tab navigation step into the group box; the box itself is no
        // tab stop.
        return {"BUTTON", BS_GROUPBOX, WS_EX_CONTROLPARENT};
    case ControlKind::Edit:
        // ReadOnly is read only at creation; setting it later does not reach the window.
        return {"EDIT", ES_AUTOHSCROLL | (static_cast<const TEdit&>(control).ReadOnly ? ES_READONLY : 0) | tabbing,
                WS_EX_CLIENTEDGE};
    case ControlKind::Label:
        return {"STATIC", SS_LEFT, 0};
    case ControlKind::Form:
        break;
    }
    throw Exception("A form cannot be placed inside a window");
}

}  // namespace

WindowPeer::WindowPeer(Win32Backend& backend, TApplication& application, TControl& control, HWND window)
    : backend_(backend), application_(application), control_(control), window_(window) {
    Peers()[window_] = this;
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(backend_.FontFor(control_.Font())), FALSE);
    if (!control_.Enabled()) EnableWindow(window_, FALSE);
}

WindowPeer::~WindowPeer() {
    // The order matters. The subclass procedures use the peer they look up, so the original
    // procedure comes back before the table entry goes, and the entry goes before DestroyWindow
    // sends the window's last messages.
    if (original_) SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    Peers().erase(window_);
    DestroyWindow(window_);
}

WindowPeer* WindowPeer::FromHandle(HWND window) {
    const auto found = Peers().find(window);
    return found != Peers().end() ? found->second : nullptr;
}

void WindowPeer::Changed(Property what) {
    switch (what) {
    case Property::Text:
        SetWindowTextA(window_, control_.Caption().c_str());
        break;
    case Property::Enabled:
        EnableWindow(window_, control_.Enabled() ? TRUE : FALSE);
        break;
    case Property::Font:
        SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(backend_.FontFor(control_.Font())), FALSE);
        // Colour is not part of the font handle, so after a change of colour alone the same handle
        // is sent and this repaint is what makes the new colour appear.
        InvalidateRect(window_, nullptr, TRUE);
        break;
    // Checked, Items and ItemIndex are dealt with in the overrides of the check box and combo box
    // peers.
    default:
        break;
    }
}

void WindowPeer::Subclass(WNDPROC procedure) {
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

LRESULT WindowPeer::CallOriginal(UINT message, WPARAM wParam, LPARAM lParam) const {
    // The value SetWindowLongPtrA returned may be a special handle instead of a function address,
    // so it has to be called through CallWindowProcA.
    return CallWindowProcA(original_, window_, message, wParam, lParam);
}

// Returning true means that result holds the answer; false leaves the message to the caller's
// default handling. Both the form and the group boxes call this, each for its direct children.
bool RouteChildMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
        // Commands from a menu or accelerator carry a null lParam, under which no peer is
        // registered, so they are not handled here.
        if (WindowPeer* peer = WindowPeer::FromHandle(reinterpret_cast<HWND>(lParam))) {
            peer->Notify(HIWORD(wParam));
            result = 0;
            return true;
        }
        return false;
    case WM_CTLCOLOREDIT:
    // Read-only and disabled edits ask for colours with this message instead of WM_CTLCOLOREDIT,
    // so both take the same path.
    case WM_CTLCOLORSTATIC:
        if (WindowPeer* peer = WindowPeer::FromHandle(reinterpret_cast<HWND>(lParam))) {
            return peer->CtlColor(reinterpret_cast<HDC>(wParam), result);
        }
        return false;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (WindowPeer* peer = WindowPeer::FromHandle(item.hwndItem)) {
            peer->DrawItem(item);
            result = TRUE;
            return true;
        }
        return false;
    }
    case WM_MEASUREITEM: {
        auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // The message names the control by id, not by handle, and arrives while CreateWindowExA is
        // still running. The height therefore travels in creatingItemHeight, where 0 means that no
        // combo box is being created.
        if (item.CtlType == ODT_COMBOBOX && creatingItemHeight > 0) {
            item.itemHeight = static_cast<UINT>(creatingItemHeight);
            result = TRUE;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

std::unique_ptr<ControlPeer> CreateControlPeer(Win32Backend& backend, TApplication& application, TControl& control,
                                               HWND parent, int id) {
    const WindowKind kind = KindOf(control);
    const TBounds& bounds = control.Bounds();
    int height = bounds.Height;
    if (control.Kind() == ControlKind::ComboBox) {
        // The window's height includes the open list; the closed box's comes from the item height.
        creatingItemHeight = static_cast<const TComboBox&>(control).ItemHeight;
        // With an item height of 16 the open list adds 8 * 16 + 2 = 130 pixels to the given
        // height.
        height += DropDownCount * creatingItemHeight + 2;
    }
    const std::string text = control.Kind() == ControlKind::ComboBox ? "" : control.Caption();
    HWND window = CreateWindowExA(kind.extendedStyle, kind.className, text.c_str(),
                                  WS_CHILD | WS_VISIBLE | kind.style, bounds.Left, bounds.Top, bounds.Width, height,
                                  parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), backend.Instance(),
                                  nullptr);
    // Reset before the failure check, so the exception below leaves no old height behind.
    creatingItemHeight = 0;
    if (!window) throw Exception("The control " + control.Name() + " cannot be created");
    switch (control.Kind()) {
    case ControlKind::Button:
        return std::make_unique<ButtonPeer>(backend, application, control, window);
    case ControlKind::CheckBox:
        return std::make_unique<CheckBoxPeer>(backend, application, control, window);
    case ControlKind::ComboBox:
        return std::make_unique<ComboBoxPeer>(backend, application, control, window);
    case ControlKind::GroupBox:
        return std::make_unique<GroupBoxPeer>(backend, application, control, window);
    case ControlKind::Edit:
        return std::make_unique<EditPeer>(backend, application, control, window);
    default:
        return std::make_unique<LabelPeer>(backend, application, control, window);
    }
}

// --- the form's window ---

static_assert(sizeof(platform::Guid) == sizeof(GUID));

FormWindowPeer::FormWindowPeer(Win32Backend& backend, TForm& form, HWND window)
    : WindowPeer(backend, form.Owner(), form, window), form_(form) {
    // A bridge whose disk carries no volume gets no volume broadcast; its
    // interface's arrival is told only to windows that ask for it. A class
    // that cannot be registered leaves the broadcasts that come anyway.
    for (const platform::Guid& cls : form.DeviceNotifications) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        std::memcpy(&filter.dbcc_classguid, &cls, sizeof filter.dbcc_classguid);
        if (HDEVNOTIFY registered = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) {
            notifications_.push_back(registered);
        }
    }
}

FormWindowPeer::~FormWindowPeer() {
    // Runs before the base destructor destroys the window, so the registrations end while their
    // target still exists.
    for (HDEVNOTIFY registered : notifications_) UnregisterDeviceNotification(registered);
}

void FormWindowPeer::SetTimer(std::uintptr_t id, std::uint32_t ms) { ::SetTimer(Handle(), id, ms, nullptr); }

void FormWindowPeer::KillTimer(std::uintptr_t id) { ::KillTimer(Handle(), id); }

HWND FormWindowPeer::CreateFormWindow(Win32Backend& backend, TForm& form) {
    WNDCLASSA windowClass{};
    // A class is registered once per name, so a second form with the same class name gets the icon
    // and background of the first. WNDCLASS expects a system colour as its index plus one, so
    // clBtnFace is passed as 15 + 1 = 16.
    if (!GetClassInfoA(backend.Instance(), form.ClassName().c_str(), &windowClass)) {
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = backend.Instance();
        if (form.IconResource != 0) windowClass.hIcon = LoadIconA(backend.Instance(), MAKEINTRESOURCEA(form.IconResource));
        windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        // A system colour as its class brush, so the window follows the colour scheme.
        windowClass.hbrBackground = (form.Color & clSystemColor) == clSystemColor
                                        ? reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((form.Color & 0xFF) + 1))
                                        : CreateSolidBrush(ColorRefOf(form.Color));
        windowClass.lpszClassName = form.ClassName().c_str();
        if (!RegisterClassA(&windowClass)) throw Exception("The window class " + form.ClassName() + " cannot be registered");
    }
    // A thin fixed frame: no sizing border, no maximise box.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPSIBLINGS;
    // The minimise and maximise boxes need WS_SYSMENU, so a form without SystemMenu shows neither.
    if (form.SystemMenu) style |= WS_SYSMENU;
    if (form.MinimizeBox) style |= WS_MINIMIZEBOX;
    if (form.MaximizeBox) style |= WS_MAXIMIZEBOX;
    RECT frame{0, 0, form.ClientWidth, form.ClientHeight};
    // Grows the client area to the outer frame, making left and top negative. If a client of 300
    // by 200 became {-3, -22, 303, 203}, the window would be created 306 by 225.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExA(0, form.ClassName().c_str(), form.Caption().c_str(), style, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, backend.ApplicationWindow(),
                                  nullptr, backend.Instance(), nullptr);
    if (!window) throw Exception("The window " + form.Name() + " cannot be created");
    if (form.IconResource != 0) {
        // LoadIconA delivers the standard icon size, so the caption's icon is loaded separately at
        // the small size.
        HANDLE small = LoadImageA(backend.Instance(), MAKEINTRESOURCEA(form.IconResource), IMAGE_ICON,
                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
        SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
    return window;
}

LRESULT CALLBACK FormWindowPeer::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* peer = dynamic_cast<FormWindowPeer*>(FromHandle(window));
    // There is no peer while CreateWindowExA runs, nor once the peer has left the table for
    // destruction. While the base constructor sends WM_SETFONT the object is not yet a
    // FormWindowPeer, so the cast fails then too.
    if (!peer) return DefWindowProcA(window, message, wParam, lParam);
    TMessage dispatched{message, wParam, lParam, 0};
    // An exception must not leave a window procedure; DeliverEvent shows it, and the message is
    // answered with whatever Result holds, initially 0.
    peer->Application().DeliverEvent([&] { peer->form_.Dispatch(dispatched); });
    return dispatched.Result;
}

void FormWindowPeer::DefaultHandler(TMessage& message) {
    const bool isMain = Handle() == Backend().MainWindow();
    switch (message.Msg) {
    case WM_CLOSE:
        // Closing the main form hides it and ends the message loop; the window itself lasts until
        // its peer is destroyed.
        if (isMain) {
            ::ShowWindow(Handle(), SW_HIDE);
            Backend().Terminate();
            message.Result = 0;
            return;
        }
        break;
    case WM_SYSCOMMAND:
        // The taskbar button is the application window's, so it minimises.
        if (isMain && (message.WParam & 0xFFF0) == SC_MINIMIZE) {
            ::ShowWindow(Handle(), SW_HIDE);
            ::ShowWindow(Backend().ApplicationWindow(), SW_MINIMIZE);
            message.Result = 0;
            return;
        }
        break;
    case WM_ACTIVATE:
        // Focus comes back to the control that had it.
        if (LOWORD(message.WParam) == WA_INACTIVE) {
            // During deactivation GetFocus still names the control that is about to lose the
            // focus. IsChild also accepts controls nested in a group box.
            HWND focus = GetFocus();
            if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
        } else if (lastFocus_ && IsWindow(lastFocus_)) {
            // Returning here bypasses DefWindowProcA, which would give the focus to the form
            // itself.
            SetFocus(lastFocus_);
            message.Result = 0;
            return;
        }
        break;
    default:
        break;
    }
    LRESULT result = 0;
    // Control notifications reach their peers from here, so a Dispatch override has to pass on the
    // messages it does not take, or the controls' handlers stay silent.
    if (RouteChildMessage(message.Msg, message.WParam, static_cast<LPARAM>(message.LParam), result)) {
        message.Result = result;
        return;
    }
    message.Result = DefWindowProcA(Handle(), message.Msg, message.WParam, static_cast<LPARAM>(message.LParam));
}

// Centred on the desktop, then the first control in tab order takes the focus.
void FormWindowPeer::ShowWindow() {
    RECT frame;
    GetWindowRect(Handle(), &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The virtual screen spans all monitors and may start below zero: an origin of -1920, a width
    // of 3840 and a window 400 wide give -1920 + 1720 = -200.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN) + (GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2;
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN) + (GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2;
    SetWindowPos(Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Shown without activation, so the taskbar button appears while the activation is left to the
    // form.
    if (Handle() == Backend().MainWindow()) ::ShowWindow(Backend().ApplicationWindow(), SW_SHOWNOACTIVATE);
    ::ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
    // The search follows z-order and so relies on the order in which CreationOrder had the windows
    // made.
    if (HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE)) SetFocus(first);
}

}  // namespace qx::widgets::win32
