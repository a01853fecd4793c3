// What the simulated build runs on: the scenario named by the environment,
// the demo PC without one, and the version taken from the host.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/simulated/simulated_pc.h"
#include "app/widgets/exception.h"
#include "platform/null_backend.h"
#include "sim/demo_pc.h"

namespace qx::app::simulated {
namespace {

// A scenario file for one test, removed afterwards.
class ScenarioFile {
public:
    // The object's address is part of the file name, so two ScenarioFile objects alive together in
    // one process never share a file. The temporary stream closes at the end of its statement, so
    // the text is on disk before the constructor returns.
    explicit ScenarioFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                ("qx-app-scenario-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".json")) {
        std::ofstream(path_) << text;
    }
    ~ScenarioFile() { std::filesystem::remove(path_); }
    [[nodiscard]] std::string Name() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A null pointer and an empty string both count as no scenario. Only the numbers of devices and
// bridges are compared with the demo's.
TEST(LoadSimulatedPc, WithoutAScenarioLoadsTheDemoPc) {
    const auto demo = sim::ParseScenario(sim::DemoScenarioJson());
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const auto pc = LoadSimulatedPc(unset);
        EXPECT_EQ(pc->GetScenario().devices.size(), demo.devices.size());
        EXPECT_EQ(pc->GetScenario().bridges.size(), demo.bridges.size());
    }
}

TEST(LoadSimulatedPc, LoadsTheNamedScenario) {
    const ScenarioFile file(R"({"windowsDirectory": "D:\\WIN", "drives": [{"letter": "D"}]})");
    const auto pc = LoadSimulatedPc(file.Name().c_str());
    EXPECT_EQ(pc->GetScenario().windowsDirectory, "D:\\WIN");
    // Bit 0 of the drive mask is A, so drive D is bit 3 and the mask is 8.
    EXPECT_EQ(pc->QueryLogicalDrives(), 1u << 3);
}

TEST(LoadSimulatedPc, AScenarioThatCannotBeUsedIsAnErrorNamingFileAndFault) {
    const ScenarioFile bad(R"({"devices": [{"class": "floppy", "path": "x"}]})");
    // Derived from the unique name of a file that does exist, and never created, so opening it has
    // to fail.
    const std::string missing = bad.Name() + ".missing";
    const struct {
        std::string file;
        std::string fault;
    } cases[] = {{bad.Name(), "$.devices[0].class"}, {missing, "cannot be read"}};
    for (const auto& c : cases) {
        try {
            LoadSimulatedPc(c.file.c_str());
            // Reached only if loading did not throw. An exception of another type is not caught
            // here and fails the test through the framework.
            ADD_FAILURE() << "loaded " << c.file;
        } catch (const widgets::Exception& error) {
            // The message must open with this prefix including the file name; the fault is only
            // searched for, which leaves the wording around it free.
            const std::string prefix = "The simulated PC cannot be set up from QXPATCH_SCENARIO: " + c.file + ": ";
            EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix);
            EXPECT_NE(error.Message().find(c.fault), std::string::npos) << error.Message();
        }
    }
}

TEST(VersionFromHost, AnswersTheVersionFromTheHostAndAllElseFromThePc) {
    const auto pc = LoadSimulatedPc(nullptr);
    pc->SetExecutableVersion(9, 9, 9, 9);
    platform::NullSystem noVersion;
    sim::SimPc host(sim::Scenario{});
    host.SetExecutableVersion(0, 0, 0, 1);
    std::uint16_t version[4] = {};

    VersionFromHost withHostVersion(*pc, host);
    ASSERT_TRUE(withHostVersion.ExecutableFileVersion(version));
    EXPECT_EQ((std::vector<int>{version[0], version[1], version[2], version[3]}), (std::vector<int>{0, 0, 0, 1}));
    // Drives and the Windows directory must still match the PC's, although the host is a simulated
    // PC too and could answer both calls.
    EXPECT_EQ(withHostVersion.QueryLogicalDrives(), pc->QueryLogicalDrives());
    char directory[64] = {};
    withHostVersion.QueryWindowsDirectory(directory, sizeof directory);
    EXPECT_EQ(std::string(directory), pc->GetScenario().windowsDirectory);

    // With a host that has no version the query fails; it does not fall back on the PC's 9.9.9.9.
    VersionFromHost withoutVersion(*pc, noVersion);
    EXPECT_FALSE(withoutVersion.ExecutableFileVersion(version));
}

}  // namespace
}  // namespace qx::app::simulated
