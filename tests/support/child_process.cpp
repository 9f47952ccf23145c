/*
 * Runs a function in a second process and reports how that process ended. The ChildProcess
 * constructor starts the child, or, inside a restarted Windows child whose role matches, runs the
 * body and ends the process there. Wait collects the exit code once and keeps it for later calls,
 * Kill acts only before that, and the destructor waits if the test did not. WaitForFile and
 * SignalFile let the two sides agree on a moment through the file system.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {
namespace {

#if defined(_WIN32)
// A non-empty value is what marks a process as a child, so a role must not be empty.
constexpr const char* kRoleVariable = "LAYER_TEST_CHILD_ROLE";
constexpr const char* kValuesVariable = "LAYER_TEST_CHILD_VALUES";

std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Values travel in one variable, each ended by a newline.
std::string Joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& v : values) text += v + "\n";
    return text;
}

// Undoes Joined: "a\nb\n" gives "a" and "b", and "\n" gives one empty value. A value that itself
// holds a newline would come back as two.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        values.push_back(text.substr(start, end - start));
    return values;
}
#endif

}  // namespace

bool InChildProcess() {
#if defined(_WIN32)
    return !Variable(kRoleVariable).empty();
#else
    return false;
#endif
}

ChildProcess::ChildProcess(const std::string& role, std::vector<std::string> values, const Body& body) {
#if defined(_WIN32)
    const std::string myRole = Variable(kRoleVariable);
    if (!myRole.empty()) {
        // In a child: run the body when this is its role; a child of another
        // role passes by.
        if (myRole != role) return;
        const int code = body(Split(Variable(kValuesVariable)));
        // TerminateProcess skips the C runtime's exit work, so buffered output has to be flushed
        // first.
        std::fflush(nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    wchar_t program[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (test == nullptr || n == 0 || n >= MAX_PATH * 4) return;
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    std::wstring command = L"\"" + std::wstring(program, n) + L"\" --gtest_filter=" +
                           std::filesystem::path(filter).wstring();
    SetEnvironmentVariableA(kRoleVariable, role.c_str());
    SetEnvironmentVariableA(kValuesVariable, Joined(values).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The null
    // environment makes the child inherit the two variables set above, which are removed right
    // after so that later processes don't get them.
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info) != 0;
    SetEnvironmentVariableA(kRoleVariable, nullptr);
    SetEnvironmentVariableA(kValuesVariable, nullptr);
    if (started_) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
#else
    (void)role;
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // _exit keeps the child out of the rest of the test and of the parent's exit handlers.
    if (pid == 0) _exit(body(values));
    started_ = pid > 0;
    pid_ = pid;
#endif
}

ChildProcess::~ChildProcess() {
    if (started_ && !waited_) Wait();
}

int ChildProcess::Wait() {
    if (!started_) return -1;
    if (waited_) return code_;
    waited_ = true;
#if defined(_WIN32)
    HANDLE process = static_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // A body's own result of 9 would also read as killed here.
    code_ = code == kKilledCode ? -1 : static_cast<int>(code);
#else
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return code_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return code_;
}

void ChildProcess::Kill() {
    // Once waited for, the pid may belong to another process and the handle is closed.
    if (!started_ || waited_) return;
#if defined(_WIN32)
    TerminateProcess(static_cast<HANDLE>(process_), kKilledCode);
#else
    ::kill(pid_, SIGKILL);
#endif
}

bool WaitForFile(const std::string& path, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::error_code ec;
    while (!std::filesystem::exists(std::filesystem::u8path(path), ec)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void SignalFile(const std::string& path) {
    std::ofstream(std::filesystem::u8path(path)).put('\n');
}

}  // namespace testing_support
