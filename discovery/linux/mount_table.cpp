/*
 * Turns the text of the kernel's mount and swap tables into containers for lookup. Each reader
 * loads its whole file as text and hands it to its parser, which goes line by line, splits at
 * whitespace and only then unescapes the path, since a blank unescaped earlier would cut the path
 * in two. A file that cannot be opened gives empty text and so an empty table.
 */
#include "discovery/linux/mount_table.h"

#include <fstream>
#include <sstream>

namespace qx::discovery::sysfs {
namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    return text.str();
}

// The kernel escapes blank, tab, line feed and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            // Three octal digits make one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A
            // backslash without three such digits after it is kept as it stands.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

MountTable ParseMountInfo(const std::string& text) {
    MountTable table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // mount ID, parent ID, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string mountId, parentId, device, root, mountPoint;
        if (!(fields >> mountId >> parentId >> device >> root >> mountPoint)) continue;
        if (device.find(':') == std::string::npos) continue;
        // A device mounted at several places gathers one mount point per line, in file order.
        table[device].push_back(Unescape(mountPoint));
    }
    return table;
}

MountTable ReadMountInfo(const std::string& path) { return ParseMountInfo(ReadText(path)); }

SwapTable ParseSwaps(const std::string& text) {
    SwapTable table;
    std::istringstream lines(text);
    std::string line;
    // The heading ("Filename Type Size Used Priority") is the first line.
    if (!std::getline(lines, line)) return table;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string path;
        if (fields >> path) table.insert(Unescape(path));
    }
    return table;
}

SwapTable ReadSwaps(const std::string& path) { return ParseSwaps(ReadText(path)); }

}  // namespace qx::discovery::sysfs
