// The fuzz targets' kept inputs replayed through the same bodies the
// fuzzers run: every seed, and every input that once found a fault, must
// now run clean (under the sanitizer build, without a memory fault too).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/harnesses.h"

namespace qx::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    return files;
}

std::vector<std::uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, EveryKeptInputRunsClean) {
    for (const Harness& harness : Harnesses) {
        const std::string name(harness.name);
        const std::vector<fs::path> seeds = FilesIn(fs::path(QX_FUZZ_CORPUS_DIR) / name);
        EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << name;
        std::vector<fs::path> inputs = seeds;
        const std::vector<fs::path> regressions = FilesIn(fs::path(QX_FUZZ_REGRESSION_DIR) / name);
        inputs.insert(inputs.end(), regressions.begin(), regressions.end());
        for (const fs::path& input : inputs) {
            SCOPED_TRACE(input.string());
            const std::vector<std::uint8_t> bytes = Bytes(input);
            EXPECT_EQ(harness.run(bytes.data(), bytes.size()), Findings{});
        }
    }
}

}  // namespace
}  // namespace qx::fuzz
