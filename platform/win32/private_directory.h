#pragma once
// A folder of the tool's own under %ProgramData% where only the
// administrators, the system and TrustedInstaller may write, for what the
// tool keeps between runs (the record of a flash left released). What is
// read from it is believed only because no one else could have put it
// there, so the folder is checked before every read and every write: its
// owner and every entry of its access list, read through a handle that stays
// open (without delete sharing, so the folder cannot be renamed or removed
// while the tool works in it); each file opened in it is checked to lie in
// that very folder.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace qx::platform::win32 {

// %ProgramData%\qxbridge; empty when Windows does not name %ProgramData%.
std::string SystemRecordFolder();

// Whether a folder's security descriptor lets only the trusted accounts
// (the administrators group, the system, TrustedInstaller) change what it
// holds: owned by one of them, with a DACL whose allowing entries grant
// write, append, add, delete, WRITE_DAC or WRITE_OWNER (or the generic
// rights that imply them) to them alone, inheritable entries included, as
// they reach the files made inside. Empty when so, else why not, about
// `path`. `descriptor` is a SECURITY_DESCRIPTOR.
std::string FolderSecurityProblem(void* descriptor, const std::string& path);

class PrivateDirectory {
public:
    // Opens the folder `path`, making it with an access list for the
    // administrators and the system alone (none inherited) when `make` and
    // it is missing. It is fit when it is a folder, no reparse point, whose
    // security passes FolderSecurityProblem; otherwise `problem` says why
    // not and nothing is returned. Missing without `make`: nothing, and an
    // empty `problem`.
    static std::unique_ptr<PrivateDirectory> Open(const std::string& path, bool make, std::string& problem);
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }
    // As on Linux: none with an empty `problem` when there is no such file.
    std::optional<std::string> Read(const std::string& name, std::size_t limit, std::string& problem) const;
    // A temporary of an unpredictable name, flushed, moved into place with
    // the move written through. Empty on success, else why not.
    [[nodiscard]] std::string WriteWhole(const std::string& name, const std::string& text) const;
    [[nodiscard]] std::string Remove(const std::string& name) const;
    void RemoveStaleTemporaries() const;

private:
    PrivateDirectory(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    [[nodiscard]] bool Holds(void* file) const;

    void* handle_;
    std::string path_;
};

}  // namespace qx::platform::win32
