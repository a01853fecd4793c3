// Where DLLs come from once the program has restricted the search.

#include "platform/win32/dll_search.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace qx::platform::win32 {
namespace {

// Built beside this test program (tests/win32/helpers/planted_dll.cpp).
constexpr const char* PlantedDll = "qx_planted.dll";

TEST(DllSearch, AfterTheRestrictionADllBesideTheProgramIsNotLoaded) {
    // The DLL is there and loads when the program's folder is searched.
    HMODULE beside = LoadLibraryExA(PlantedDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    ASSERT_NE(beside, nullptr) << "the fixture's DLL is missing beside the test program";
    FreeLibrary(beside);

    ASSERT_TRUE(LoadDllsFromSystemFolderOnly());
    HMODULE planted = LoadLibraryA(PlantedDll);
    EXPECT_EQ(planted, nullptr);
    if (planted != nullptr) FreeLibrary(planted);
    // The system's own DLLs still load by name.
    HMODULE system = LoadLibraryA("winmm.dll");
    EXPECT_NE(system, nullptr);
    if (system != nullptr) FreeLibrary(system);

    // The rest of this test program searches as programs usually do.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace
}  // namespace qx::platform::win32
