#pragma once
// The tool's text is UTF-8, and a console shows bytes in its own output code
// page (an OEM one by default), which the manifest's UTF-8 code page leaves
// alone. While the tool runs, a console it writes to takes UTF-8, and gets
// its own code page back when the run ends; output that goes to a file or a
// pipe is UTF-8 as it is, untouched.

namespace qx::platform::win32 {

class Utf8Console {
public:
    // Switches the console to UTF-8 when standard output or standard error
    // is one.
    Utf8Console();
    // Puts back the code page it found.
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned found_ = 0;  // 0: nothing was switched
};

}  // namespace qx::platform::win32
