// Signals that are no stop request leave a run as it was: a Ctrl-Z and
// `fg`, or a lone SIGCONT from any process of the session, while the tool
// waits to write its output or to read a backup from standard input; a
// hangup under nohup. Stop requests end the waits that could be long (the
// state file's lock, a FIFO that gives nothing) at once; a FIFO that
// trickles is given up in the end. The tool is caught in the wait by the
// kernel's own word for where it sleeps (/proc/PID/wchan).

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_tool.h"

namespace qx::testing {
namespace {

using namespace std::chrono_literals;

// The tool started with `input` and `output` (-1: /dev/null) as its standard
// input and output, and standard error to a file unless `error` names
// another; `ignoreHangUp` as nohup does.
struct Started {
    pid_t pid = -1;
    std::string errFile;
};

Started Start(const std::vector<std::string>& arguments, int input, int output, bool ignoreHangUp = false,
              int error = -1) {
    Started started;
    started.errFile = ScratchFile("stderr");
    std::vector<char*> argv{const_cast<char*>(QX_BRIDGE_EXE)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    started.pid = fork();
    if (started.pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(input >= 0 ? input : null, 0);
        dup2(output >= 0 ? output : null, 1);
        dup2(error >= 0 ? error : open(started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (ignoreHangUp) signal(SIGHUP, SIG_IGN);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return started;
}

// Waits for the tool to end; its exit status (-1: ended by a signal).
int Finish(const Started& started) {
    int status = 0;
    if (waitpid(started.pid, &status, 0) != started.pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether the process came to sleep where `where` says (a part of the
// kernel function's name), or stopped (`where` "stopped"), within 10 s.
bool WaitUntil(pid_t pid, const std::vector<std::string>& where) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        const std::string stat = ProcFile(pid, "stat");
        const std::size_t state = stat.rfind(") ");
        const bool stopped = state != std::string::npos && stat.size() > state + 2 && stat[state + 2] == 'T';
        const std::string wchan = ProcFile(pid, "wchan");
        for (const std::string& word : where) {
            if (word == "stopped" ? stopped : wchan.find(word) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Everything still to come on `fd`, to its end.
std::string Drain(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

// A pipe whose one page of room is taken, so the tool's first write waits
// until the test reads.
struct FullPipe {
    int read = -1, write = -1;
    std::string filler;
    FullPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        read = ends[0];
        write = ends[1];
        const int room = fcntl(write, F_SETPIPE_SZ, 4096);
        filler.assign(static_cast<std::size_t>(room), '#');
        if (::write(write, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) filler.clear();
    }
    ~FullPipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

// What a signal does to a waiting run, and how it is sent.
struct Disturbance {
    const char* name;
    std::function<void(pid_t)> send;
};

const Disturbance Disturbances[] = {
    {"a lone SIGCONT", [](pid_t pid) { kill(pid, SIGCONT); }},
    {"Ctrl-Z and fg",
     [](pid_t pid) {
         kill(pid, SIGTSTP);
         EXPECT_TRUE(WaitUntil(pid, {"stopped"})) << "Ctrl-Z did not suspend the run";
         kill(pid, SIGCONT);
     }},
    {"a hangup under nohup", [](pid_t pid) { kill(pid, SIGHUP); }},
};

TEST(StopSignals, NoSignalThatIsNoStopLosesTheOutput) {
    const std::vector<std::string> arguments = {"--simulate=" + Scenario("interrupted.json"), "--trace",
                                                ScratchFile("trace"), "set", "0", "uasp=off"};
    const ToolRun plain = RunTool(arguments);
    ASSERT_EQ(plain.exitCode, 0) << Joined(plain.errLines);
    ASSERT_FALSE(plain.out.empty());
    for (const Disturbance& d : Disturbances) {
        SCOPED_TRACE(d.name);
        FullPipe out;
        ASSERT_FALSE(out.filler.empty());
        const Started tool = Start(arguments, -1, out.write, std::string(d.name).find("nohup") != std::string::npos);
        close(out.write);
        out.write = -1;
        ASSERT_TRUE(WaitUntil(tool.pid, {"pipe_write"})) << "the tool never waited to write";
        d.send(tool.pid);
        std::this_thread::sleep_for(100ms);  // room for a wrong turn: a failed write, a stop
        EXPECT_EQ(Drain(out.read), out.filler + plain.out);
        EXPECT_EQ(Finish(tool), 0) << Joined(ReadLines(tool.errFile));
        EXPECT_EQ(ReadLines(tool.errFile), plain.errLines);
    }
}

TEST(StopSignals, NoSignalThatIsNoStopSpoilsABackupReadFromStandardInput) {
    const std::string backup = ScratchFile("backup");
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("interrupted.json"), "backup", "0", backup}).exitCode, 0);
    std::ifstream file(backup);
    std::stringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    ASSERT_GT(text.size(), 10u);
    for (const Disturbance& d : Disturbances) {
        SCOPED_TRACE(d.name);
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);  // the tool gets only its standard input
        const Started tool = Start({"--simulate=" + Scenario("interrupted.json"), "restore", "0", "-"}, in[0], -1,
                                   std::string(d.name).find("nohup") != std::string::npos);
        close(in[0]);
        ASSERT_EQ(write(in[1], text.data(), text.size() / 2), static_cast<ssize_t>(text.size() / 2));
        ASSERT_TRUE(WaitUntil(tool.pid, {"pipe_read", "poll"})) << "the tool never waited to read";
        d.send(tool.pid);
        std::this_thread::sleep_for(100ms);
        const std::size_t rest = text.size() - text.size() / 2;
        EXPECT_EQ(write(in[1], text.data() + text.size() / 2, rest), static_cast<ssize_t>(rest));
        close(in[1]);
        EXPECT_EQ(Finish(tool), 0) << Joined(ReadLines(tool.errFile));
    }
}

// A stop ends a wait that would last: the state file's lock that another run
// holds (30 seconds), a FIFO given as a file that gives nothing (10).
TEST(StopSignals, AStopEndsALongWaitAtOnce) {
    const std::string state = ScratchFile("state");
    const int lock = open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::string fifo = ScratchFile("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
    ASSERT_GE(writer, 0);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> where;
    } cases[] = {
        {"the state file's lock", {"--simulate", "--state", state, "set", "0", "uasp=off"}, {"nanosleep"}},
        {"a FIFO as the scenario", {"--simulate=" + fifo, "list"}, {"poll"}},
        {"a FIFO as the backup", {"--simulate", "restore", "0", fifo}, {"poll"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Started tool = Start(c.arguments, -1, -1);
        ASSERT_TRUE(WaitUntil(tool.pid, c.where)) << "the tool never waited";
        const auto asked = std::chrono::steady_clock::now();
        kill(tool.pid, SIGINT);
        EXPECT_EQ(Finish(tool), 130) << Joined(ReadLines(tool.errFile));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    }
    close(writer);
    close(lock);
}

TEST(StopSignals, AFifoThatTricklesIsGivenUpAfterThirtySeconds) {
    const std::string fifo = ScratchFile("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto start = std::chrono::steady_clock::now();
    const Started tool = Start({"--simulate=" + fifo, "list"}, -1, -1);
    int status = -1;
    while (waitpid(tool.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < 60s) {
        EXPECT_EQ(write(writer, " ", 1), 1);  // JSON's white space, a byte at a time
        std::this_thread::sleep_for(1s);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    close(writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_GE(took, 29s);
    EXPECT_LT(took, 40s);
    const std::vector<std::string> err = ReadLines(tool.errFile);
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find("cannot be read (not at its end after 30 seconds)"), std::string::npos) << err.back();
}

// A trace that cannot be written fails the run as output that cannot be
// written does: once the device work is done, with 1.
TEST(StopSignals, ATraceThatCannotBeWrittenFailsTheRun) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "--trace - on /dev/full" : "messages alone on /dev/full");
        std::vector<std::string> arguments = {"--simulate=" + Scenario("interrupted.json"), "-v", "set", "0",
                                              "uasp=off"};
        if (traced) arguments.insert(arguments.begin(), {"--trace", "-"});
        EXPECT_EQ(Finish(Start(arguments, -1, -1, false, full)), traced ? 1 : 0);
    }
    close(full);
}

}  // namespace
}  // namespace qx::testing
#endif
