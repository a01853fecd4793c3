/*
 * Starts the tool under test as a child process, with its standard output and error sent to two
 * fresh files, waits for it to end and reads the files back as text and lines. Spawn exists once
 * for Windows and once for POSIX; both return the exit status, or -1 when the process could not be
 * started. The file names come from ScratchFile, which keeps one folder and one counter for the
 * whole test process. Variables set through SetToolVariable go into the test's own environment,
 * which the child inherits, so they hold for later runs until changed.
 */
#include "run_tool.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/utf8_path.h"
#include <stdexcept>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef QX_BRIDGE_EXE
#error "QX_BRIDGE_EXE must name the tool under test"
#endif

namespace qx::testing {
namespace {

// The file is opened as binary and each carriage return dropped here, so expected texts can be the
// same on both platforms. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& fileName) {
    std::ifstream file(platform::Utf8Path(fileName), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::string unified;
    for (char c : text.str()) {
        if (c != '\r') unified += c;
    }
    return unified;
}

// A final line end adds no empty line, while an empty line in between is kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

#ifdef _WIN32
// The tests' text is UTF-8; Windows takes names and command lines as UTF-16.
std::wstring Wide(const std::string& text) {
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted, and an empty text gives size 0 and an empty result.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known, since they are special only
        // before a quote. One backslash and a quote become 2 * 1 + 1 = 3 backslashes and the
        // quote; a backslash before a letter stays single.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end come before the closing quote, so they are doubled; otherwise the
    // last would escape that quote and the next argument would run into this one.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

int Spawn(const std::vector<std::string>& arguments, const std::string& inFile, const std::string& outFile,
          const std::string& errFile) {
    std::string commandLine = Quoted(QX_BRIDGE_EXE);
    for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);
    // Kept in a variable because CreateProcessW may write into the command line it is given.
    std::wstring wideCommandLine = Wide(commandLine);
    // The handles must be inheritable, and CreateProcessW told to inherit, for the child to use
    // them as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(Wide(outFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(Wide(errFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = inFile.empty() ? GetStdHandle(STD_INPUT_HANDLE)
                               : CreateFileW(Wide(inFile).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // This preset is what the caller gets when every attempt to start the process fails.
    DWORD exitCode = static_cast<DWORD>(-1);
    // Wine on a loaded machine now and then fails to start a process at
    // once; a few more tries keep that from passing for the tool's answer.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != 0;
    }
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Closed before RunTool opens the files for reading. The input handle is closed only when it
    // was opened here; the process's own standard input has to stay open for later runs.
    CloseHandle(out);
    CloseHandle(err);
    if (!inFile.empty()) CloseHandle(in);
    return static_cast<int>(exitCode);
}
#else
int Spawn(const std::vector<std::string>& arguments, const std::string& inFile, const std::string& outFile,
          const std::string& errFile) {
    // The pointers borrow from `arguments`, which outlives the call; the list must end with a null
    // pointer.
    std::vector<char*> argv{const_cast<char*>(QX_BRIDGE_EXE)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!inFile.empty()) posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int status = 0;
    const bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // A child ended by a signal has no exit status, so it gives -1 too, as does a failed start or
    // wait.
    if (!started || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
#endif

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A folder of this run's own under the scratch directory, made on first
// use, so that two runs at once (the native and the sanitizer build's, or a
// developer's beside CI) never share a file. Removed at the end when every
// test passed; kept for a look after a failure.
class RunFolder {
public:
    RunFolder() {
        std::filesystem::create_directories(QX_CLI_SCRATCH_DIR);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // The macro is joined without a separator, so it must end in one. If run-812-0 was
            // left by an earlier process with the same number, run-812-1 is tried next.
            const std::string candidate =
                std::string(QX_CLI_SCRATCH_DIR) + "run-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt);
            // Made here, not found: a folder left by an earlier run is never reused.
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate + "/";
                return;
            }
        }
        throw std::runtime_error("no scratch folder of its own could be made in " + std::string(QX_CLI_SCRATCH_DIR));
    }
    ~RunFolder() {
        // The object is a static in ScratchFile, so this runs at process exit, when the results
        // are known.
        if (!::testing::UnitTest::GetInstance()->Passed()) return;
        // With an error code, remove_all reports a failure here instead of throwing out of a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

std::string ScratchFile(const std::string& stem) {
    // Made on the first call. The counter is shared by all stems, so two calls with the same stem
    // still give different names; the file itself is not created.
    static const RunFolder folder;
    static int counter = 0;
    return folder.Path() + stem + "-" + std::to_string(++counter) + ".txt";
}

std::string Scenario(const std::string& name) { return std::string(QX_CLI_SCENARIO_DIR) + name; }

std::vector<std::string> ReadLines(const std::string& fileName) { return SplitLines(ReadText(fileName)); }

void SetToolVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
#else
    if (value.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), value.c_str(), 1);
    }
#endif
}

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& inputFile) {
    const std::string outFile = ScratchFile("stdout");
    const std::string errFile = ScratchFile("stderr");
    ToolRun run;
    run.exitCode = Spawn(arguments, inputFile, outFile, errFile);
    run.out = ReadText(outFile);
    run.outLines = SplitLines(run.out);
    run.errLines = ReadLines(errFile);
    return run;
}

void WriteText(const std::string& fileName, const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a tool
    // run started next sees the whole text.
    std::ofstream(platform::Utf8Path(fileName), std::ios::binary) << text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace qx::testing
