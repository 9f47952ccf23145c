// A second process for tests of locks, kills and concurrent use.
//
// On POSIX the process forks and the child runs `body`. Windows has no fork:
// the test program itself is started again (CreateProcess) to run only the
// current test, with its role in the environment; the test runs up to the same
// ChildProcess, which runs `body` there and ends the process with its result.
// So everything `body` needs from the parent comes in `values` (folders the
// parent made, for instance), never from what the test made before, and a
// test starts its children before it waits for any of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
    using Body = std::function<int(const std::vector<std::string>& values)>;

    // `role` tells the children of one test apart.
    ChildProcess(const std::string& role, std::vector<std::string> values, const Body& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started_; }
    // Waits for the end; the exit code, or -1 when it was killed or not started.
    int Wait();
    // Ends the child at once, as a kill from outside does.
    void Kill();

    // The exit code of a process killed on Windows (TerminateProcess), by
    // Kill or by the platform layer's crash hook.
    static constexpr int kKilledCode = 9;

private:
    bool started_ = false;
    bool waited_ = false;
    int code_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

// True in a child started by ChildProcess on Windows (never on POSIX, where
// the child never returns from the ChildProcess that forked it).
bool InChildProcess();

// Waits until `path` exists (a child's or the parent's signal); false after `seconds`.
bool WaitForFile(const std::string& path, int seconds = 60);

// Creates `path` (empty), as the signal WaitForFile waits for.
void SignalFile(const std::string& path);

}  // namespace testing_support
