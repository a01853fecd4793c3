#include "cli/output/terminal_width.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qx::cli {

int TerminalColumns() {
    constexpr int NoTerminal = 80;
    // Narrower than this a line holds too few words: the text then runs past the edge.
    constexpr int Narrowest = 40;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console)) return NoTerminal;
    const int columns = console.srWindow.Right - console.srWindow.Left + 1;
#else
    winsize size{};
    if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return NoTerminal;
    const int columns = size.ws_col;
#endif
    if (columns <= 0) return NoTerminal;
    return columns < Narrowest ? Narrowest : columns;
}

}  // namespace qx::cli
