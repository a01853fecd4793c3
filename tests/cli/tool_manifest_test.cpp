// The Windows tool's manifest, read from the built executable's resources:
// it runs with the caller's rights, takes its narrow strings (arguments, file
// names) as UTF-8 and may use paths beyond MAX_PATH.

#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace qx::testing {
namespace {

std::string ToolManifest() {
    HMODULE tool = LoadLibraryExA(QX_BRIDGE_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (tool == nullptr) return {};
    std::string text;
    if (HRSRC found = FindResourceA(tool, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {  // RT_MANIFEST
        if (HGLOBAL loaded = LoadResource(tool, found)) {
            text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(tool, found));
        }
    }
    FreeLibrary(tool);
    return text;
}

TEST(ToolManifest, AsksForUtf8LongPathsAndTheCallersRights) {
    const std::string manifest = ToolManifest();
    ASSERT_FALSE(manifest.empty()) << QX_BRIDGE_EXE;
    for (const char* wanted :
         {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
          "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
          "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted << "\n" << manifest;
    }
}

}  // namespace
}  // namespace qx::testing

#endif
