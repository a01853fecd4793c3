// Works the main window of a running qxpatch from outside, through window
// messages only, as a user or another program could, and prints what the
// windows report. One command per run; facts go to standard output as
// key=value lines, and the exit code is 0 unless the command itself failed
// (window not found, time-out). The end-to-end script judges the facts.

#include <windows.h>
#include <dbt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* FormClass = "TForm1";
constexpr const char* ApplicationTitle = "QX Transfer Control";

// The controls, found by their parent and their place in it.
struct ControlPlace {
    const char* name;
    const char* parent;  // "Form", "GroupBox1" or "GroupBox2"
    int left, top;
};

// Positions are in the parent's client coordinates and must match exactly. Each chain of parents
// ends at "Form", and no two entries with the same parent share a position, so a place names one
// control. Dump prints the controls in this order.
const ControlPlace places[] = {
    {"DeviceList", "Form", 8, 8},         {"RefreshBtn", "Form", 400, 32},
    {"GroupBox1", "Form", 504, 40},       {"Label1", "GroupBox1", 8, 224},
    {"DisAPchk", "GroupBox1", 8, 200},    {"APStatusedt", "GroupBox1", 128, 208},
    {"DisU1U2chk", "GroupBox1", 8, 240},  {"U1U2Statusedt", "GroupBox1", 128, 240},
    {"DisCDROMchk", "GroupBox1", 8, 304}, {"CDROMStatusedt", "GroupBox1", 128, 304},
    {"DisSESchk", "GroupBox1", 8, 336},   {"SESStatusedt", "GroupBox1", 128, 336},
    {"RunBtn", "Form", 40, 112},          {"RunStatusedt", "Form", 152, 112},
    {"GroupBox2", "Form", 352, 328},      {"SPbitchk", "GroupBox2", 8, 16},
    {"PCfieldlbledt", "GroupBox2", 56, 40}, {"PCfieldlbledt.EditLabel", "GroupBox2", 11, 44},
    {"DisUASPchk", "Form", 32, 64},       {"UASStatusedt", "Form", 152, 64},
};

// Ends the whole program with exit code 1, so callers go on without testing for failure; functions
// that return a value may end in it.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "window_driver: %s\n", why.c_str());
    std::exit(1);
}

// Asks the window itself with WM_GETTEXT, because GetWindowText does not fetch the text of a
// control in another process. The system carries the buffer across. A window that hangs or does
// not answer within 5 seconds gives an empty string, and longer text is cut at 1023 characters.
std::string Text(HWND window) {
    char buffer[1024] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                        &length);
    return buffer;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

RECT RectInParent(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    // A RECT is two points in a row, so one call moves both corners from screen to parent
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Looks every 100 ms and ends the program when the time is up. The first look comes before any
// waiting, so a time-out of 0 still looks once, and 5000 looks 51 times. With `visible` set, a
// form that exists but is not shown yet does not count.
HWND FindForm(int timeoutMs, bool visible) {
    for (int waited = 0;; waited += 100) {
        HWND form = FindWindowA(FormClass, nullptr);
        if (form && (!visible || IsWindowVisible(form))) return form;
        if (waited >= timeoutMs) Fail("no window of class TForm1");
        Sleep(100);
    }
}

HWND ChildAt(HWND parent, int left, int top) {
    // Walks the direct children only; a control inside a group box is found by passing that group
    // box as the parent.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT rect = RectInParent(child);
        if (rect.left == left && rect.top == top) return child;
    }
    return nullptr;
}

// Resolves a name by finding its parent first, by the same function: SPbitchk leads to GroupBox2,
// which leads to the form. An unknown name or an empty place ends the program, so the result needs
// no null check.
HWND Control(HWND form, const std::string& name) {
    if (name == "Form") return form;
    for (const ControlPlace& place : places) {
        if (name != place.name) continue;
        HWND parent = Control(form, place.parent);
        HWND control = parent ? ChildAt(parent, place.left, place.top) : nullptr;
        if (!control) Fail("no control " + name + " at its place");
        return control;
    }
    Fail("unknown control " + name);
}

// The reverse of Control: tries each place until one holds the window. A window of the form that
// is in no place is named by its class, such as "(other Edit)".
std::string NameOf(HWND form, HWND window) {
    if (window == form) return "Form";
    for (const ControlPlace& place : places) {
        HWND parent = Control(form, place.parent);
        if (ChildAt(parent, place.left, place.top) == window) return place.name;
    }
    return window ? "(other " + ClassOf(window) + ")" : "(none)";
}

// Sends a message and waits up to 60 seconds for its result. The result may well be 0, so failure
// is told from the return value of the call and not from the result; a failure ends the program.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 60000, &result)) {
        Fail("message " + std::to_string(message) + " failed, error " + std::to_string(GetLastError()));
    }
    return static_cast<LRESULT>(result);
}

void PrintControl(HWND form, const ControlPlace& place) {
    HWND window = Control(form, place.name);
    const RECT rect = RectInParent(window);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    std::string kind = ClassOf(window);
    std::string flags;
    // The control's own style bit is not enough: one inside a hidden group box has it set and
    // still cannot be seen.
    flags += IsWindowVisible(GetParent(window)) && (style & WS_VISIBLE) ? "visible" : "hidden";
    flags += IsWindowEnabled(window) ? ",enabled" : ",disabled";
    if (style & WS_TABSTOP) flags += ",tabstop";
    if (kind == "Edit" && (style & ES_READONLY)) flags += ",readonly";
    // Button types are numbers, not flags, so they are compared under the mask. An auto check box
    // is 3 and a group box 7, and a plain bit test for 3 would match both. Renaming the kind here
    // also keeps the group box test below from applying.
    if (kind == "Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        kind = "CheckBox";
        flags += Send(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? ",checked" : ",unchecked";
    }
    if (kind == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) kind = "GroupBox";
    std::printf("%s.kind=%s\n", place.name, kind.c_str());
    std::printf("%s.rect=%ld,%ld,%ld,%ld\n", place.name, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
    std::printf("%s.state=%s\n", place.name, flags.c_str());
    if (kind != "ComboBox") std::printf("%s.text=\"%s\"\n", place.name, Text(window).c_str());
    if (kind == "Edit") std::printf("%s.maxlength=%ld\n", place.name, static_cast<long>(Send(window, EM_GETLIMITTEXT, 0, 0)));
    if (kind == "ComboBox") {
        std::printf("%s.itemheight=%ld\n", place.name, static_cast<long>(Send(window, CB_GETITEMHEIGHT, 0, 0)));
        const auto count = static_cast<int>(Send(window, CB_GETCOUNT, 0, 0));
        std::printf("%s.count=%d\n", place.name, count);
        for (int index = 0; index < count; ++index) {
            char item[512] = {};
            wchar_t wide[512] = {};
            // CB_GETLBTEXT takes no buffer size, so the length is asked first. It leaves out the
            // terminator: at most 510 characters and a 0 fit the 512 places. A longer item is
            // printed as an empty string.
            if (Send(window, CB_GETLBTEXTLEN, index, 0) < 511) {
                DWORD_PTR ignored = 0;
                SendMessageTimeoutW(window, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(wide), SMTO_NORMAL, 60000, &ignored);
                // The item was fetched as wide text; the output is in the ANSI code page, like the
                // text read elsewhere here.
                WideCharToMultiByte(CP_ACP, 0, wide, -1, item, sizeof item, nullptr, nullptr);
            }
            std::printf("%s.item%d=\"%s\"\n", place.name, index, item);
        }
        std::printf("%s.index=%ld\n", place.name, static_cast<long>(Send(window, CB_GETCURSEL, 0, 0)));
    }
}

// Prints the form's own facts, then every control in the table, then the tab order. A control
// missing from its place ends the program midway, after the lines already printed.
void Dump(HWND form) {
    std::printf("Form.caption=\"%s\"\n", Text(form).c_str());
    RECT client;
    GetClientRect(form, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    std::printf("Form.client=%ldx%ld\n", client.right, client.bottom);
    const LONG style = GetWindowLongA(form, GWL_STYLE);
    std::printf("Form.frame=%s%s%s%s\n", (style & WS_THICKFRAME) ? "sizable" : "fixed",
                (style & WS_SYSMENU) ? ",sysmenu" : "", (style & WS_MINIMIZEBOX) ? ",minimize" : "",
                (style & WS_MAXIMIZEBOX) ? ",maximize" : "");
    HWND owner = GetWindow(form, GW_OWNER);
    std::printf("Form.owner=%s \"%s\"\n", owner ? ClassOf(owner).c_str() : "(none)", owner ? Text(owner).c_str() : "");
    for (const ControlPlace& place : places) PrintControl(form, place);
    // The order Tab walks, from the first control round to it again.
    std::string cycle;
    HWND first = GetNextDlgTabItem(form, nullptr, FALSE);
    HWND control = first;
    // The limit of 40 steps ends a walk that never comes back to its first control, such as A, B,
    // C, B, C and so on. The table has 20 entries, so a full round of them fits.
    for (int steps = 0; control && steps < 40; ++steps) {
        cycle += (cycle.empty() ? "" : ",") + NameOf(form, control);
        control = GetNextDlgTabItem(form, control, FALSE);
        if (control == first) break;
    }
    std::printf("Form.tabcycle=%s\n", cycle.c_str());
}

std::string FocusName(HWND form) {
    // Focus belongs to the thread that owns the window, and GetFocus would report this process's
    // own. The call needs cbSize set beforehand; the rest starts zeroed, so no focus shows as a
    // null window.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
    return NameOf(form, info.hwndFocus);
}

// The error box of the application, shown on its own or over the window.
HWND FindErrorBox(int timeoutMs) {
    for (int waited = 0;; waited += 100) {
        // "#32770" is the system's class for dialogs, shared by many programs, so the caption has
        // to match as well.
        HWND box = FindWindowA("#32770", ApplicationTitle);
        if (box && IsWindowVisible(box)) return box;
        if (waited >= timeoutMs) Fail("no error box captioned " + std::string(ApplicationTitle));
        Sleep(100);
    }
}

void PrintVersion(const char* path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    // At least one byte, so that the buffer exists even when the file has no version block; the
    // size is tested before it is used.
    std::vector<char> data(size ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) {
        Fail(std::string("no version information in ") + path);
    }
    // Each half packs two numbers: 0x00010002 prints as 1.2.
    std::printf("version=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
}

// The application icon's images and the manifest, read from the file's resources.
void PrintResources(const char* path) {
    // Maps the file for its resources without running any of its code, so the program under test
    // is not started by this.
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) Fail(std::string("cannot read the resources of ") + path);
#pragma pack(push, 2)
    // Packed to 2 bytes, an entry takes 14 bytes as it does in the resource. With default
    // alignment it would be padded to 16, and each entry after the first would be read from the
    // wrong place.
    struct GroupEntry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14))) {  // RT_GROUP_ICON
        const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
        const WORD count = *reinterpret_cast<const WORD*>(group + 4);
        std::string images;
        for (WORD index = 0; index < count; ++index) {
            GroupEntry entry;
            // The entries follow a 6-byte header whose last word is their count, so the third one
            // starts at 6 + 2 × 14 = 34. They are copied out because their 32-bit field may not be
            // aligned there.
            std::memcpy(&entry, group + 6 + index * sizeof(GroupEntry), sizeof entry);
            // A byte cannot hold 256, so the format writes that size as 0.
            const int side = entry.width == 0 ? 256 : entry.width;
            images += (images.empty() ? "" : ",") + std::to_string(side) + "x" + std::to_string(side) + "x" +
                      std::to_string(entry.bitCount);
        }
        std::printf("icon=%s\n", images.c_str());
    }
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {  // RT_MANIFEST
        const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // Resource data has no terminating 0, so the string is built with its explicit size.
        const std::string whole(text, SizeofResource(module, found));
        // The identity's attributes, then the requested execution level's.
        const auto identity = whole.find("<assemblyIdentity");
        // Cutting off what comes before the identity matters for "version=": an XML declaration
        // has an attribute of that name too, and it would be found first.
        const std::string manifest = identity == std::string::npos ? whole : whole.substr(identity);
        for (const char* key : {"name=", "version=", "processorArchitecture=", "level=", "uiAccess="}) {
            // The space in front makes the key match a whole attribute name and not the end of a
            // longer one.
            const auto at = manifest.find(std::string(" ") + key);
            if (at == std::string::npos) continue;
            // The value runs from the first quote after the key to the next one: level="asInvoker"
            // prints manifest.level=asInvoker. The key is printed one character short to drop its
            // equals sign.
            const auto start = manifest.find('"', at) + 1;
            std::printf("manifest.%.*s=%s\n", static_cast<int>(std::strlen(key) - 1), key,
                        manifest.substr(start, manifest.find('"', start) - start).c_str());
        }
        std::printf("manifest.dependency=%s\n", whole.find("<dependency") == std::string::npos ? "none" : "some");
    }
    FreeLibrary(module);
}

// A window of this process posing as one of the form's controls: it carries
// the property name the widget layer once marked its windows with, holding
// the Run button's value if the form still exposes one (any process can read
// it) and an arbitrary address otherwise, and names itself in each message
// that controls send their parent. The form must act on none of them.
void PoseAsControl(HWND form) {
    constexpr const char* PeerProperty = "QxWidgetPeer";
    HWND run = Control(form, "RunBtn");
    HANDLE claimed = GetPropA(run, PeerProperty);
    // Tells the script which case was tried, since the messages below look the same in both.
    std::printf("foreign.claimed=%s\n", claimed ? "RunBtn" : "arbitrary");
    if (!claimed) claimed = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x10));
    // A popup of one pixel without WS_VISIBLE: it exists to have a handle and is not seen.
    HWND foreign = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                                   nullptr);
    if (!foreign || !SetPropA(foreign, PeerProperty, claimed)) Fail("cannot create the posing window");
    const auto named = reinterpret_cast<LPARAM>(foreign);
    // Whether each message reached the form and came back; the system may
    // refuse to carry one across processes, which is no answer of the form's.
    const auto report = [form](const char* name, UINT message, WPARAM wParam, LPARAM lParam) {
        DWORD_PTR result = 0;
        // Cleared first, so that an error printed below comes from this send and not from an
        // earlier call.
        SetLastError(0);
        const bool answered = SendMessageTimeoutA(form, message, wParam, lParam, SMTO_NORMAL, 60000, &result) != 0;
        std::printf("foreign.%s=%s\n", name,
                    answered ? "answered" : ("not delivered, error " + std::to_string(GetLastError())).c_str());
    };
    // The same ID and notification a real click on Run carries; just the window handle differs. A
    // form that went by the ID alone would start a run.
    report("WM_COMMAND", WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(run), BN_CLICKED), named);
    report("WM_CTLCOLOREDIT", WM_CTLCOLOREDIT, 0, named);
    report("WM_CTLCOLORSTATIC", WM_CTLCOLORSTATIC, 0, named);
    DRAWITEMSTRUCT item{};
    // WM_DRAWITEM names its control inside the structure, not in a message parameter as the others
    // do.
    item.CtlType = ODT_COMBOBOX;
    item.hwndItem = foreign;
    item.rcItem = {0, 0, 10, 10};
    report("WM_DRAWITEM", WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    // A window's properties are to be removed before it is destroyed.
    RemovePropA(foreign, PeerProperty);
    DestroyWindow(foreign);
}

// Returns 2, so a wrong call can be told from a command that failed, which exits with 1.
int Usage() {
    std::fputs(
        "usage: window_driver wait | dump | click NAME | post-click NAME | select INDEX | set-text NAME TEXT |\n"
        "       type NAME CHARS | device-change WPARAM | focus | key NAME VK | screen-rect NAME |\n"
        "       error-box | close | pose-as-control | version FILE | resources FILE\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    // Reads an argument when a command needs it; a missing one prints the usage and ends the
    // program. It returns a new string, so a c_str() taken from it lasts until the end of the full
    // statement.
    const auto argument = [&](int index) -> std::string {
        if (argc <= index) std::exit(Usage());
        return argv[index];
    };

    // The two file commands come before the search for the form, so they work when the program is
    // not running.
    if (command == "version") return PrintVersion(argument(2).c_str()), 0;
    if (command == "resources") return PrintResources(argument(2).c_str()), 0;
    // Also ahead of the form search, because the box may appear with no form at all; whether there
    // is one is among the facts printed.
    if (command == "error-box") {
        HWND box = FindErrorBox(30000);
        // 0xFFFF is the ID of a message box's text. Text and form are read before OK is posted,
        // since closing the box may change both.
        std::printf("errorbox.text=\"%s\"\n", Text(GetDlgItem(box, 0xFFFF)).c_str());
        std::printf("errorbox.form=%s\n", FindWindowA(FormClass, nullptr) ? "present" : "absent");
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return 0;
    }

    // "wait" allows a minute for the program to start and show its form; the others expect it to
    // be there and accept a hidden one too.
    HWND form = FindForm(command == "wait" ? 60000 : 5000, command == "wait");
    if (command == "wait") {
        std::printf("Form.caption=\"%s\"\n", Text(form).c_str());
    } else if (command == "dump") {
        Dump(form);
    } else if (command == "click") {
        // Returns once the click has been handled, so facts read by the next command show its
        // effects.
        Send(Control(form, argument(2)), BM_CLICK, 0, 0);
    } else if (command == "post-click") {
        // Posted, so it returns at once. A click that opens a modal box would keep a sent message
        // waiting until somebody closes the box.
        PostMessageA(Control(form, argument(2)), BM_CLICK, 0, 0);
    } else if (command == "select") {
        // As a pick from the open list: the selection changes, then the owner hears of it.
        HWND list = Control(form, "DeviceList");
        Send(list, CB_SETCURSEL, std::stoi(argument(2)), 0);
        // Setting the selection by message sends the parent no CBN_SELCHANGE, so without this line
        // the form would not know of the new choice.
        Send(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    } else if (command == "set-text") {
        const std::string text = argument(3);
        Send(Control(form, argument(2)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } else if (command == "type") {
        // Each character goes straight to the control, one at a time. The unsigned cast matters
        // above 0x7F: as a negative char, 0xE9 would become a huge wParam.
        for (char typed : argument(3)) Send(Control(form, argument(2)), WM_CHAR, static_cast<unsigned char>(typed), 1);
    } else if (command == "device-change") {
        // A volume arrival or removal as the system broadcasts it to every top-level window.
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        // Bit 0 stands for drive A, so E is bit 4 and the mask 0x10.
        volume.dbcv_unitmask = 1u << ('E' - 'A');
        DWORD_PTR result = 0;
        // Base 0 lets the event be given in decimal or, with 0x in front, in hexadecimal: 0x8000
        // and 32768 are the same.
        if (!SendMessageTimeoutA(HWND_BROADCAST, WM_DEVICECHANGE, std::stoul(argument(2), nullptr, 0),
                                 reinterpret_cast<LPARAM>(&volume), SMTO_NORMAL, 60000, &result)) {
            Fail("broadcast timed out");
        }
    } else if (command == "focus") {
        std::printf("focus=%s\n", FocusName(form).c_str());
    } else if (command == "key") {
        // Through the message loop, as typed: key down and up posted to the control.
        HWND control = Control(form, argument(2));
        const auto key = static_cast<WPARAM>(std::stoul(argument(3), nullptr, 0));
        PostMessageA(control, WM_KEYDOWN, key, 1);
        // The low word is the repeat count of 1; the two top bits say that the key was down and is
        // now being released, as in a real key-up.
        PostMessageA(control, WM_KEYUP, key, 0xC0000001);
    } else if (command == "screen-rect") {
        RECT rect;
        // Screen coordinates here, unlike the rectangles in the dump, which are relative to the
        // parent.
        GetWindowRect(Control(form, argument(2)), &rect);
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    } else if (command == "pose-as-control") {
        PoseAsControl(form);
    } else if (command == "close") {
        DWORD processId = 0;
        GetWindowThreadProcessId(form, &processId);
        // Opened before the close is posted: afterwards the process may already be gone, and its
        // ID would no longer lead to it. The wait then covers the end of the process, not just of
        // its window.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
        PostMessageA(form, WM_CLOSE, 0, 0);
        if (process && WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) Fail("the program did not end");
        std::printf("closed=yes\n");
    } else {
        return Usage();
    }
    return 0;
}
