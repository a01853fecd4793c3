#pragma once
// Files the tool writes for its user (backups, the simulated bridges' state):
// whole or not at all, and never over an existing file unless asked to.

#include <optional>
#include <string>

namespace qx::cli {

// Writes `text` to a temporary file beside `path` and then moves it to
// `path`, so a reader never sees half a file and an interrupted run leaves
// `path` as it was. Without `replaceExisting` an existing `path` is kept and
// the write fails, also when the file appears while it is being written. A
// link at `path` is neither written through nor replaced; the temporary file
// is made new (never through a file or link already of its name), for its
// owner alone. Returns none on success, else the reason in words, naming
// `path`.
// Whether WriteFileWhole could put a file at `path`: its temporary copy can
// be made in the folder (it is made and removed again). None when it can;
// else the reason in words, naming `path`.
std::optional<std::string> CheckFileCanBeWritten(const std::string& path);

std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& text, bool replaceExisting);

}  // namespace qx::cli
