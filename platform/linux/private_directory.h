#pragma once
// A directory of the tool's own where only its owner may write, for what the
// tool keeps between runs (the record of a flash left released). What is
// read from it is believed only because no one else could have put it
// there, so the directory is checked before every read and every write, and
// worked on through the descriptor that was checked, never by its path again.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace qx::platform::linux_sg {

// Where root keeps the tool's records.
inline constexpr const char* SystemRecordDirectory = "/var/lib/qxbridge";

class PrivateDirectory {
public:
    // Opens `path`, every folder on the way without following a link, and
    // makes its last part (mode 0700, its parent then synced) when `make` and
    // it is missing. It is fit when it is a directory of the effective user
    // that neither its group nor others may write in; otherwise `problem`
    // says why not, in words, and nothing is returned. A directory that is
    // missing without `make` (or a folder on the way to it): nothing, and an
    // empty `problem`.
    static std::unique_ptr<PrivateDirectory> Open(const std::string& path, bool make, std::string& problem);
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }
    // The text of the file `name`. None with an empty `problem`: no such
    // file. None with a `problem`: something is there that cannot be read as
    // the tool wrote it (a link, no regular file, another owner, larger than
    // `limit` bytes).
    std::optional<std::string> Read(const std::string& name, std::size_t limit, std::string& problem) const;
    // Writes `text` as `name`, whole: a temporary of an unpredictable name,
    // synced, renamed into place, and the directory synced, so the file is on
    // the disk when this returns. Empty on success, else why not (nothing is
    // left in place then).
    [[nodiscard]] std::string WriteWhole(const std::string& name, const std::string& text) const;
    // Removes `name`; empty when it is gone (or was never there).
    [[nodiscard]] std::string Remove(const std::string& name) const;
    // Removes the temporaries of WriteWhole that a run killed while writing
    // left, once they are older than any write takes.
    void RemoveStaleTemporaries() const;

private:
    PrivateDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

}  // namespace qx::platform::linux_sg
