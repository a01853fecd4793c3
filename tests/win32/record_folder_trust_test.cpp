// The trust test of the record folder, on security descriptors built for
// each case: who owns the folder, and which entry of its access list lets an
// account other than the administrators, the system or TrustedInstaller
// change what it holds. Any one such entry makes the folder untrusted.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/win32/private_directory.h"

namespace qx::platform::win32 {
namespace {

constexpr const char* TrustedInstaller = "S-1-5-80-956008885-3425870976-2336386004-4266815213-3181249270";

std::string Judged(const std::string& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr))
        << sddl;
    const std::string problem = descriptor != nullptr ? FolderSecurityProblem(descriptor, "F") : "not built";
    LocalFree(descriptor);
    return problem;
}

TEST(RecordFolderTrust, OnlyTheTrustedAccountsMayChangeTheFolder) {
    const std::string ti = TrustedInstaller;
    const struct {
        const char* name;
        std::string sddl;
        const char* problem;  // the start of it; empty: trusted
    } cases[] = {
        {"as the tool makes it", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", ""},
        {"owned by the system, users may read", "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", ""},
        {"owned by TrustedInstaller", "O:" + ti + "D:P(A;;FA;;;" + ti + ")(A;;FA;;;BA)", ""},
        {"a denying entry takes rights away", "O:BAD:P(D;;FA;;;WD)(A;;FA;;;BA)", ""},
        {"owned by a user", "O:BUD:P(A;OICI;FA;;;BA)", "the folder F belongs to"},
        {"no access list", "O:BA", "the folder F has no access list"},
        {"users may add files", "O:BAD:P(A;;FA;;;BA)(A;;0x2;;;BU)", "the access list of the folder F lets"},
        {"users may append", "O:BAD:P(A;;FA;;;BA)(A;;0x4;;;BU)", "the access list of the folder F lets"},
        {"users may delete", "O:BAD:P(A;;FA;;;BA)(A;;SD;;;BU)", "the access list of the folder F lets"},
        {"users may change the list", "O:BAD:P(A;;FA;;;BA)(A;;WD;;;BU)", "the access list of the folder F lets"},
        {"users may take ownership", "O:BAD:P(A;;FA;;;BA)(A;;WO;;;BU)", "the access list of the folder F lets"},
        {"everyone may write, generically", "O:BAD:P(A;;FA;;;BA)(A;;GW;;;WD)", "the access list of the folder F lets"},
        {"the files made inside are users' to write", "O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)",
         "the access list of the folder F lets"},
        {"creator owner", "O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;CO)", "the access list of the folder F lets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = Judged(c.sddl);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        }
    }
}

}  // namespace
}  // namespace qx::platform::win32

namespace qx::platform::win32 {
namespace {

std::string TemporaryName(const char* stem) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + stem + "-" + std::to_string(GetTickCount64());
}

// The folder as the tool makes it is trusted, and a record goes in, comes
// back and goes; a folder made with the ordinary inherited list is not.
// Windows makes an elevated administrator's folders the administrators'
// (the token's default owner); Wine makes them the user's, so there the
// owner is set as Windows would have set it.
TEST(RecordFolderTrust, TheToolsOwnFolderHoldsRecordsAnOrdinaryOneDoesNot) {
    std::string problem;
    const std::string ordinary = TemporaryName("qx-ordinary");
    ASSERT_TRUE(CreateDirectoryA(ordinary.c_str(), nullptr));
    EXPECT_FALSE(PrivateDirectory::Open(ordinary, false, problem));
    EXPECT_NE(problem, "");
    RemoveDirectoryA(ordinary.c_str());

    const std::string made = TemporaryName("qx-records");
    if (!PrivateDirectory::Open(made, true, problem)) {
        PSID administrators = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidA("BA", &administrators));
        const DWORD set = SetNamedSecurityInfoA(const_cast<char*>(made.c_str()), SE_FILE_OBJECT,
                                                OWNER_SECURITY_INFORMATION, administrators, nullptr, nullptr, nullptr);
        LocalFree(administrators);
        if (set != ERROR_SUCCESS) GTEST_SKIP() << "the folder's owner cannot be set here: " << problem;
    }
    {
        const std::unique_ptr<PrivateDirectory> folder = PrivateDirectory::Open(made, true, problem);
        if (!folder) {
            RemoveDirectoryA(made.c_str());
            GTEST_SKIP() << "this system keeps the folder its user's: " << problem;
        }
        ASSERT_EQ(folder->WriteWhole("flash-x.json", "{}\n"), "");
        EXPECT_EQ(folder->Read("flash-x.json", 100, problem), std::optional<std::string>("{}\n")) << problem;
        EXPECT_FALSE(folder->Read("flash-y.json", 100, problem));
        EXPECT_EQ(problem, "");
        EXPECT_EQ(folder->Remove("flash-x.json"), "");
        EXPECT_FALSE(folder->Read("flash-x.json", 100, problem));
    }
    RemoveDirectoryA(made.c_str());
}

}  // namespace
}  // namespace qx::platform::win32
