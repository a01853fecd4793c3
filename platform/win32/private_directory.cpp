/*
 * Keeps small record files in a folder that only trusted accounts may change. Opening it checks,
 * on one open handle, that it is a real directory and that its owner and access list are
 * acceptable; callers get an object only after that. Files are then opened by path, so reading and
 * writing first trace the opened file back to the held folder. New text goes to a temporary file
 * that is moved over the target. Failures come back as text, where an empty string means none.
 */
#include "platform/win32/private_directory.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <random>
#include <string>
#include <vector>

#include "platform/hex_text.h"
#include "platform/utf8_path.h"

namespace qx::platform::win32 {
namespace {

// Owned by the administrators; protected (nothing inherited), full control
// for the system and the administrators group, passed on to the files made
// inside.
constexpr const wchar_t* AdministratorsOnly = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr const char* TrustedInstallerSid = "S-1-5-80-956008885-3425870976-2336386004-4266815213-3181249270";
// WriteWhole names its temporary files with this and RemoveStaleTemporaries searches by it, so
// both must use the same prefix.
constexpr const wchar_t* TemporaryPrefix = L".partial-";
// File times count in units of 100 ns, 10,000,000 to the second, so this is 600,000,000 units, one
// minute.
constexpr ULONGLONG StaleAfter100ns = 60ULL * 10000000ULL;

// Every right that changes what the folder (or a file made in it) holds,
// who may reach it, or who owns it.
constexpr ACCESS_MASK ChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                       FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                       GENERIC_ALL | MAXIMUM_ALLOWED;

// The system's text for an error code, cut to fit inside a longer message: "Access is denied."
// with its line end becomes "Access is denied". A code the system has no text for gives "error N".
std::string ErrorWords(DWORD error) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer to memory it allocates in
    // `text`, hence the cast. LocalFree releases it and accepts the null that a failure leaves.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) words.pop_back();
    return words;
}

// A SID that cannot be converted counts as no match, so a failure here can only make the folder be
// refused.
bool IsTrustedInstaller(PSID sid) {
    PSID trusted = nullptr;
    if (!ConvertStringSidToSidA(TrustedInstallerSid, &trusted)) return false;
    const bool same = EqualSid(sid, trusted) != FALSE;
    LocalFree(trusted);
    return same;
}

// Null and malformed SIDs are ruled out first, since the comparisons after them need a valid one.
bool IsTrustedAccount(PSID sid) {
    return sid != nullptr && IsValidSid(sid) &&
           (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
            IsTrustedInstaller(sid));
}

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidA(sid, &text)) return "an unknown account";
    std::string words = text;
    LocalFree(text);
    return words;
}

// The account an allowing entry grants to, or none when the entry is no
// allowing one (denying and auditing entries only take rights away).
PSID AllowedAccount(const ACE_HEADER* header, ACCESS_MASK& mask, bool& unknown) {
    unknown = false;
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE: {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        mask = ace->Mask;
        // The SID lies inside the entry, starting at SidStart, so the returned pointer is good
        // only as long as the descriptor that holds the list.
        return const_cast<DWORD*>(&ace->SidStart);
    }
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_CALLBACK_ACE*>(header);
        mask = ace->Mask;
        return const_cast<DWORD*>(&ace->SidStart);
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        unknown = true;  // file folders carry none of these; one that does is not judged, so not trusted
        return nullptr;
    default:
        return nullptr;
    }
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The path the system itself gives for an open handle, with links resolved and the volume in its
// NT form. Two handles can thus be compared whatever names they were opened by. Empty on failure.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (length == 0) return {};
        // On success the length leaves out the terminating null and is below the buffer size;
        // otherwise it is the size needed, and the loop tries again with a larger buffer.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// Sixteen random bytes as hex: four draws of 32 bits, each split from the highest byte down by
// shifts of 24, 16, 8 and 0.
std::wstring RandomSuffix() {
    std::random_device source;
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = source();
        for (int shift = 24; shift >= 0; shift -= 8) suffix += HexByte(static_cast<std::uint8_t>(value >> shift));
    }
    return std::wstring(suffix.begin(), suffix.end());
}

}  // namespace

// Returns the first reason not to trust the folder, or an empty string. The owner is checked as
// well as the list, because an owner can rewrite the access list whatever it says. The descriptor
// stays the caller's to free.
std::string FolderSecurityProblem(void* descriptor, const std::string& path) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) {
        return "the folder " + path + " names no owner";
    }
    if (!IsTrustedAccount(owner)) {
        return "the folder " + path + " belongs to " + SidText(owner) +
               ", not to the administrators, the system or TrustedInstaller";
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        return "cannot read the access list of the folder " + path;
    }
    // A missing or null list grants everyone full access, while a list with no entries grants
    // nobody any and passes the loop below.
    if (!present || dacl == nullptr) return "the folder " + path + " has no access list, so anyone may write in it";
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) return "cannot read the access list of the folder " + path;
        ACCESS_MASK mask = 0;
        bool unknown = false;
        PSID account = AllowedAccount(static_cast<const ACE_HEADER*>(entry), mask, unknown);
        if (unknown) return "the access list of the folder " + path + " holds an entry the tool does not judge";
        // One changing right is enough: an entry that lets ordinary users only read passes, one
        // that also holds FILE_APPEND_DATA does not. Denying entries are not set off against it.
        if (account != nullptr && (mask & ChangingRights) != 0 && !IsTrustedAccount(account)) {
            return "the access list of the folder " + path + " lets " + SidText(account) + " write in it";
        }
    }
    return {};
}

std::string SystemRecordFolder() {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &wide))) {
        folder = Utf8Name(std::filesystem::path(wide) / L"qxbridge");
    }
    // Freed on failure too, as the shell call requires; a null pointer is accepted.
    CoTaskMemFree(wide);
    return folder;
}

// Null with an empty `problem` means that the folder does not exist and `make` was false; null
// with a text means that it cannot be used.
std::unique_ptr<PrivateDirectory> PrivateDirectory::Open(const std::string& path, bool make, std::string& problem) {
    problem.clear();
    const std::filesystem::path wide = Utf8Path(path);
    if (make) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(AdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            problem = "cannot build the access list of " + path + ": " + ErrorWords(GetLastError());
            return nullptr;
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        const BOOL made = CreateDirectoryW(wide.c_str(), &attributes);
        // Taken before LocalFree, which could change the thread's last-error code.
        const DWORD error = made ? ERROR_SUCCESS : GetLastError();
        LocalFree(descriptor);
        // A folder that already exists keeps its own owner and access list, not those given here,
        // so it goes through the same checks below as one that was not just made.
        if (!made && error != ERROR_ALREADY_EXISTS) {
            problem = "cannot make the folder " + path + ": " + ErrorWords(error);
            return nullptr;
        }
    }
    // Backup semantics are needed to open a directory at all, and the reparse flag opens a link
    // itself rather than its target. Without FILE_SHARE_DELETE, the folder cannot be renamed or
    // deleted while this handle is open.
    HANDLE handle = CreateFileW(wide.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (IsMissing(error) && !make) return nullptr;
        problem = "cannot reach the folder " + path + ": " + ErrorWords(error);
        return nullptr;
    }
    // From here the object owns the handle, so every early return below closes it.
    std::unique_ptr<PrivateDirectory> folder(new PrivateDirectory(handle, path));
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!GetFileInformationByHandle(handle, &facts)) {
        problem = "cannot examine the folder " + path + ": " + ErrorWords(GetLastError());
        return nullptr;
    }
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        problem = path + " is no folder (a link or a file is in its place)";
        return nullptr;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Read through the handle, so the answer is about the very folder examined above, even if the
    // path came to name another.
    const DWORD read = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        problem = "cannot read the access list of the folder " + path + ": " + ErrorWords(read);
        return nullptr;
    }
    problem = FolderSecurityProblem(descriptor, path);
    LocalFree(descriptor);
    if (!problem.empty()) return nullptr;
    return folder;
}

PrivateDirectory::~PrivateDirectory() { CloseHandle(handle_); }

// True only for a file directly inside the folder. For a folder ending in \qxbridge, \qxbridge\a
// passes; \qxbridge\sub\a fails on the second backslash, and \qxbridge2\a fails because the
// character after the prefix is no backslash. A path that cannot be had also gives false.
bool PrivateDirectory::Holds(void* file) const {
    const std::wstring folder = FinalPath(handle_);
    const std::wstring held = FinalPath(file);
    return !folder.empty() && held.size() > folder.size() + 1 && held.compare(0, folder.size(), folder) == 0 &&
           held[folder.size()] == L'\\' && held.find(L'\\', folder.size() + 1) == std::wstring::npos;
}

// No value with an empty `problem` means that there is no such file; an empty file gives an empty
// string instead.
std::optional<std::string> PrivateDirectory::Read(const std::string& name, std::size_t limit,
                                                  std::string& problem) const {
    problem.clear();
    const std::string path = path_ + "\\" + name;
    // Sharing for reading only keeps writers out while the handle is open, so the size examined
    // below still holds when the bytes are read.
    HANDLE file = CreateFileW(Utf8Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!IsMissing(error)) problem = "cannot open " + path + ": " + ErrorWords(error);
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    std::string text;
    if (!GetFileInformationByHandle(file, &facts)) {
        problem = "cannot examine " + path + ": " + ErrorWords(GetLastError());
    } else if ((facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        problem = path + " is no regular file";
    } else if (!Holds(file)) {
        problem = path + " does not lie in the folder that was checked";
    } else if (facts.nFileSizeHigh != 0 || facts.nFileSizeLow > limit) {
        problem = path + " is larger than a record";
    } else {
        text.resize(facts.nFileSizeLow);
        DWORD got = 0;
        if (!ReadFile(file, text.data(), facts.nFileSizeLow, &got, nullptr) || got != facts.nFileSizeLow) {
            problem = "cannot read " + path + ": " + ErrorWords(GetLastError());
        }
    }
    CloseHandle(file);
    if (!problem.empty()) return std::nullopt;
    return text;
}

// Replaces the file as a whole: the text is written and flushed under a temporary name in the same
// folder, then moved over the target. If a step before the move fails, the old file is left as it
// was.
std::string PrivateDirectory::WriteWhole(const std::string& name, const std::string& text) const {
    const std::string path = path_ + "\\" + name;
    const std::filesystem::path folder = Utf8Path(path_);
    const std::filesystem::path temporary = folder / (TemporaryPrefix + RandomSuffix());
    const std::filesystem::path target = folder / Utf8Path(name);
    // CREATE_NEW fails if the name is taken, so no existing file or link is ever opened for
    // writing here.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "cannot write " + path + ": " + ErrorWords(GetLastError());
    std::string problem;
    DWORD written = 0;
    // Checked before the first byte is written, since the path was resolved anew when the file was
    // created.
    if (!Holds(file)) {
        problem = "cannot write " + path + ": the folder that was checked is no longer where it was";
    } else if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
               written != text.size()) {
        problem = "cannot write " + path + ": " + ErrorWords(GetLastError());
    } else if (!FlushFileBuffers(file)) {
        problem = "cannot flush " + path + ": " + ErrorWords(GetLastError());
    }
    // Must come before the move and the deletion: the file was opened with no sharing, so both
    // would fail while the handle is open.
    CloseHandle(file);
    if (problem.empty() &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        problem = "cannot put " + path + " in place: " + ErrorWords(GetLastError());
    }
    if (!problem.empty()) DeleteFileW(temporary.c_str());
    return problem;
}

// A file that is already gone counts as removed, so repeating the call is harmless.
std::string PrivateDirectory::Remove(const std::string& name) const {
    const std::filesystem::path target = Utf8Path(path_) / Utf8Path(name);
    if (!DeleteFileW(target.c_str()) && !IsMissing(GetLastError())) {
        return "cannot remove " + path_ + "\\" + name + ": " + ErrorWords(GetLastError());
    }
    return {};
}

// Clears up what an interrupted WriteWhole left behind. Nothing is reported: a file that cannot be
// deleted simply stays for a later call.
void PrivateDirectory::RemoveStaleTemporaries() const {
    const std::filesystem::path folder = Utf8Path(path_);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder / (std::wstring(TemporaryPrefix) + L"*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME nowTime{};
    GetSystemTimeAsFileTime(&nowTime);
    // Joins the two 32-bit halves of a file time into one number, so that times can be subtracted.
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        // A younger file may belong to a write still under way in another process, so it is left
        // alone.
        if (ticks(nowTime) - ticks(found.ftLastWriteTime) > StaleAfter100ns) {
            DeleteFileW((folder / found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace qx::platform::win32
