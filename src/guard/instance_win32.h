#pragma once
// Single instance per Windows session: a named mutex and a hidden hand-off window that a later
// launch finds by class and title and sends its working directory and arguments to
// (WM_COPYDATA). Nothing here knows the host; the guard plug-in wires it to the application.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::guard::win32 {

// Tag of the hand-off message (COPYDATASTRUCT::dwData).
inline constexpr ULONG_PTR kCopyDataTag = 1542;
// How long a later launch waits for the running instance to take its message.
inline constexpr UINT kHandOffTimeoutMs = 10000;

// The object names: the identifier with a fixed suffix and nothing else.
struct ObjectNames {
  std::wstring mutex;        // <identifier>-sim
  std::wstring windowClass;  // <identifier>-sic
  std::wstring windowTitle;  // <identifier>-siw

  static ObjectNames fromIdentifier(std::string_view identifier);
};

// Called on the main thread, inside the hand-off window's procedure, once per hand-off.
using HandOffHandler = std::function<void(std::vector<std::string> args, std::string workingDir)>;

enum class Role {
  Holder,     // made the mutex (or failed to, for another reason than its existence)
  HandedOff,  // found the running instance's window and sent it the hand-off
  Unguarded,  // the mutex exists but no hand-off window of this user's does: this instance runs
              // on its own
};

struct Startup {
  Role role = Role::Holder;
  // Holder: the mutex as CreateMutexW gave it and the hand-off window as CreateWindowExW gave it;
  // either may be null. Released by releaseInstance at exit, or when this record goes.
  HANDLE mutex = nullptr;
  HWND window = nullptr;

  Startup() = default;
  Startup(Startup&& other) noexcept;
  Startup& operator=(Startup&& other) noexcept;
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;
  ~Startup();
};

// The guard's set-up. A Holder has created its hidden hand-off window, which calls `handler` for
// every hand-off from then on. After HandedOff the caller ends the process with status 0. An
// Unguarded instance keeps its handle to the existing mutex open, unowned, until the process
// ends; the handler is released.
Startup startInstance(std::string_view identifier, HandOffHandler handler);

// At exit: release and close the mutex, then destroy the hand-off window (which frees the
// handler). Does nothing for what was not kept.
void releaseInstance(Startup& startup);

// Whether the process runs as this process's user (the SIDs of their tokens' users). False when
// that cannot be read: a process that cannot be looked at is not known to be ours.
bool ownedBySameUser(DWORD pid);

// This process's hand-off payload: working directory and arguments as the system splits the
// command line, each converted to UTF-8 (a lone surrogate becomes U+FFFD).
std::vector<std::uint8_t> currentHandOffPayload();

}  // namespace orvela::guard::win32
