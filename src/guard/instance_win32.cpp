#include "src/guard/instance_win32.h"

#include <shellapi.h>

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "host/win32/utf16.h"
#include "src/guard/handoff.h"
#include "src/guard/instance.h"

namespace orvela::guard::win32 {
namespace {

using host::win32::toUtf16;
using host::win32::toUtf8;

// What the hand-off window owns, from WM_CREATE to WM_DESTROY.
struct HandOffContext {
  HandOffHandler handler;
  bool attached = false;
};

LRESULT CALLBACK handOffProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      auto* context =
          static_cast<HandOffContext*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(context));
      if (context != nullptr) context->attached = true;
      return 0;
    }
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      auto* context = reinterpret_cast<HandOffContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      // More than any launch can send (the POSIX endpoint's bound) is refused unread.
      if (data != nullptr && data->dwData == kCopyDataTag && context != nullptr &&
          context->handler && data->cbData <= kMaxHandOffPayload) {
        HandOff handOff = decodePayload(std::span<const std::uint8_t>(
            static_cast<const std::uint8_t*>(data->lpData), data->lpData ? data->cbData : 0));
        context->handler(std::move(handOff.args), std::move(handOff.workingDir));
      }
      return 1;  // every WM_COPYDATA, whatever its tag
    }
    case WM_DESTROY: {
      auto* context = reinterpret_cast<HandOffContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete context;
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

std::wstring currentDirectory() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size() + 1), dir.data());
    if (n == 0) return {};  // unreadable: the field stays empty
    if (n <= dir.size()) {
      dir.resize(n);
      return dir;
    }
    dir.resize(n - 1);
  }
}

std::vector<std::string> commandLineArguments() {
  int count = 0;
  // LocalFree'd as the function's contract asks.
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count),
                                                     &LocalFree);
  std::vector<std::string> args;
  if (!argv) return args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(toUtf8(argv.get()[i]));
  return args;
}

struct UserSid {
  std::vector<std::uint8_t> buffer;
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid; }
};

// The user of a process's token; nothing when it cannot be read.
std::optional<UserSid> tokenUserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  std::unique_ptr<void, decltype(&CloseHandle)> token(raw, &CloseHandle);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return std::nullopt;
  UserSid user{std::vector<std::uint8_t>(size)};
  if (!GetTokenInformation(token.get(), TokenUser, user.buffer.data(), size, &size))
    return std::nullopt;
  return user;
}

void handOff(HWND window, DWORD pid,
             const std::function<std::vector<std::uint8_t>()>& makePayload) {
  // Lets the running instance bring its window to the front.
  AllowSetForegroundWindow(pid);
  // Arguments beyond what the running instance takes are cut, as on other platforms.
  std::vector<std::uint8_t> payload = fitPayload(makePayload(), kMaxHandOffPayload);
  COPYDATASTRUCT data{};
  data.dwData = kCopyDataTag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  // The answer and the outcome are not needed: the process ends either way.
  SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                      kHandOffTimeoutMs, nullptr);
}

}  // namespace

bool ownedBySameUser(DWORD pid) {
  if (pid == 0) return false;
  std::unique_ptr<void, decltype(&CloseHandle)> process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid), &CloseHandle);
  if (!process) return false;
  const std::optional<UserSid> theirs = tokenUserOf(process.get());
  const std::optional<UserSid> ours = tokenUserOf(GetCurrentProcess());
  return theirs && ours && EqualSid(theirs->sid(), ours->sid());
}

Startup::Startup(Startup&& other) noexcept
    : role(other.role),
      mutex(std::exchange(other.mutex, nullptr)),
      window(std::exchange(other.window, nullptr)) {}

Startup& Startup::operator=(Startup&& other) noexcept {
  if (this != &other) {
    releaseInstance(*this);
    role = other.role;
    mutex = std::exchange(other.mutex, nullptr);
    window = std::exchange(other.window, nullptr);
  }
  return *this;
}

Startup::~Startup() {
  releaseInstance(*this);
}

ObjectNames ObjectNames::fromIdentifier(std::string_view identifier) {
  const std::wstring id = toUtf16(identifier);
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

std::vector<std::uint8_t> currentHandOffPayload() {
  const std::vector<std::string> args = commandLineArguments();
  return encodePayload(toUtf8(currentDirectory()), args);
}

namespace {

Startup start(std::string_view identifier,
              const std::function<std::vector<std::uint8_t>()>& makePayload,
              HandOffHandler handler) {
  const ObjectNames names = ObjectNames::fromIdentifier(identifier);
  Startup startup;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Only to a window of this user's, as the POSIX side checks its peer's uid: another
    // user's window gets nothing, and this launch runs on its own.
    HWND window = FindWindowW(names.windowClass.c_str(), names.windowTitle.c_str());
    DWORD pid = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &pid);
    if (window != nullptr && ownedBySameUser(pid)) {
      handOff(window, pid, makePayload);
      startup.role = Role::HandedOff;
      return startup;
    }
    // Left open, unowned, for the life of the process; nothing is kept for the exit.
    startup.role = Role::Unguarded;
    return startup;
  }

  startup.role = Role::Holder;
  startup.mutex = mutex;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = handOffProcedure;
  wc.hInstance = instance;
  wc.lpszClassName = names.windowClass.c_str();
  RegisterClassExW(&wc);  // a failure shows as a window that cannot be created

  auto* context = new HandOffContext{std::move(handler)};
  startup.window =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
                      names.windowClass.c_str(), names.windowTitle.c_str(), WS_OVERLAPPED, 0, 0, 0,
                      0, nullptr, nullptr, instance, context);
  if (startup.window == nullptr) {
    if (!context->attached) delete context;
    return startup;
  }
  // Zero-sized, layered without attributes, transparent to the mouse, off the taskbar, never
  // activated: visible to FindWindowW, never seen.
  SetWindowLongPtrW(startup.window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  return startup;
}

}  // namespace

Startup startInstance(std::string_view identifier, HandOffHandler handler) {
  return start(identifier, currentHandOffPayload, std::move(handler));
}

void releaseInstance(Startup& startup) {
  if (startup.mutex != nullptr) {
    ReleaseMutex(startup.mutex);
    CloseHandle(startup.mutex);
    startup.mutex = nullptr;
  }
  if (startup.window != nullptr) {
    DestroyWindow(startup.window);
    startup.window = nullptr;
  }
}

}  // namespace orvela::guard::win32

// --- The guard's platform-neutral interface (instance.h) on these primitives ---------------------

namespace orvela::guard {

namespace {

// The mutex and the hand-off window; at exit the mutex is released and closed first, then the
// window destroyed.
class Win32Holding final : public Holding {
 public:
  explicit Win32Holding(win32::Startup startup) : startup_(std::move(startup)) {}
  ~Win32Holding() override { win32::releaseInstance(startup_); }
  bool holdsLock() const override { return startup_.mutex != nullptr; }
  bool servesEndpoint() const override { return startup_.window != nullptr; }

 private:
  win32::Startup startup_;
};

}  // namespace

InstanceClaim claimInstance(std::string_view identifier,
                            const std::function<std::vector<std::uint8_t>()>& payload,
                            OnHandOff onHandOff, PostToMain, const GuardOptions&) {
  // The hand-off window belongs to the main thread: its procedure runs there already. The
  // system's own wait (10 s) and limits apply; the options serve the socket of other platforms.
  win32::HandOffHandler handler = [onHandOff = std::move(onHandOff)](std::vector<std::string> args,
                                                                     std::string workingDir) {
    if (onHandOff) onHandOff(HandOff{std::move(workingDir), std::move(args)});
  };
  win32::Startup startup = win32::start(identifier, payload, std::move(handler));
  InstanceClaim claim;
  switch (startup.role) {
    case win32::Role::HandedOff:
      claim.role = Role::HandedOff;
      break;
    case win32::Role::Unguarded:
      claim.role = Role::Unguarded;
      break;
    case win32::Role::Holder:
      claim.role = Role::Holder;
      claim.holding = std::make_unique<Win32Holding>(std::move(startup));
      break;
  }
  return claim;
}

std::vector<std::uint8_t> currentHandOffPayload() {
  return win32::currentHandOffPayload();
}

}  // namespace orvela::guard
