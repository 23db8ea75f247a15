#pragma once
// Real processes for the Windows tests: start a program with a command line, a working folder
// and extra environment, wait for it, read its standard error, find its windows.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvela::test {

// A program beside the running test program.
inline std::wstring helperPath(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return dir + name;
}

// Polls until `done` holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct LaunchOptions {
  std::wstring workingDir;                     // empty: this process's
  std::vector<std::wstring> extraEnvironment;  // "NAME=value", added to this process's
};

// A started process; it is killed if it is still running when this goes.
class Process {
 public:
  // commandLine is passed as it is; its first item should be the program, quoted.
  static std::optional<Process> start(const std::wstring& program, const std::wstring& commandLine,
                                      const LaunchOptions& options = {}) {
    std::wstring line = commandLine;
    std::wstring environment;
    if (!options.extraEnvironment.empty()) {
      wchar_t* block = GetEnvironmentStringsW();
      for (const wchar_t* p = block; *p; p += wcslen(p) + 1) environment.append(p).push_back(L'\0');
      FreeEnvironmentStringsW(block);
      for (const auto& entry : options.extraEnvironment) environment.append(entry).push_back(L'\0');
      environment.push_back(L'\0');
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(
            program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
            environment.empty() ? nullptr : environment.data(),
            options.workingDir.empty() ? nullptr : options.workingDir.c_str(), &si, &pi))
      return std::nullopt;
    CloseHandle(pi.hThread);
    return Process(pi.hProcess, pi.dwProcessId);
  }

  Process(Process&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), pid_(other.pid_) {}
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  ~Process() {
    if (handle_ == nullptr) return;
    if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(handle_, 99);
      WaitForSingleObject(handle_, 5000);
    }
    CloseHandle(handle_);
  }

  DWORD pid() const { return pid_; }
  HANDLE handle() const { return handle_; }
  bool running() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  // The exit code, or nothing when it is still running after the wait.
  std::optional<DWORD> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    if (WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    return code;
  }

 private:
  Process(HANDLE handle, DWORD pid) : handle_(handle), pid_(pid) {}
  HANDLE handle_;
  DWORD pid_;
};

inline std::wstring quoted(const std::wstring& s) {
  return L"\"" + s + L"\"";
}

struct ProcessResult {
  bool started = false;
  bool ended = false;  // it ended by itself within the time given
  DWORD exitCode = 0;
  std::string stderrBytes;
};

// Runs a program to its end, at most `timeout`, with its standard error on a pipe. The pipe is
// read while the program runs and emptied once it has ended, never read to its end of file: a
// process the program started may hold the write end for as long as it lives (under Wine, the
// desktop process that the session's first window starts gets the starter's standard error).
// A program still running at the end of the time is ended, and `ended` stays false.
inline ProcessResult runCapturingStderr(
    const std::wstring& program, const std::wstring& args,
    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  ProcessResult result;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring line = quoted(program) + (args.empty() ? L"" : L" " + args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (ok) {
    result.started = true;
    // What is in the pipe now, without waiting for more. Once every writer has gone, reading
    // does not wait either.
    const auto drain = [&] {
      char buffer[4096];
      for (;;) {
        DWORD available = 0, n = 0;
        const BOOL peeked = PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
        if (peeked && available == 0) return;
        const DWORD want = peeked && available < sizeof buffer ? available : sizeof buffer;
        if (!ReadFile(readEnd, buffer, want, &n, nullptr) || n == 0) return;
        result.stderrBytes.append(buffer, n);
      }
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      drain();
      if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
        result.ended = true;
        drain();
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
        break;
      }
    }
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return result;
}

// The top-level windows of a process, visible or not.
inline std::vector<HWND> windowsOf(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The first top-level window of the process with this class, or null.
inline HWND windowOf(DWORD pid, const wchar_t* windowClass) {
  for (HWND hwnd : windowsOf(pid)) {
    wchar_t name[256];
    if (GetClassNameW(hwnd, name, 256) && std::wstring(name) == windowClass) return hwnd;
  }
  return nullptr;
}

}  // namespace orvela::test
