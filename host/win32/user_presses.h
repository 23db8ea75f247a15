#pragma once
// The user's own presses (mouse buttons and keys), numbered; one into another program counts too,
// with no window of ours. The web view's runtime says that a navigation follows a gesture
// (IsUserInitiated) but not which one, and a page can start any number of navigations or pop-ups
// within one click; a press the host itself saw is the one gesture that allows one start of
// another application, or two new windows. Seen by low-level hooks on a thread of their own, so
// that input is never held up by the window's thread; a page's script cannot make such a press.

#include <windows.h>

#include <cstdint>

namespace orvela::host::win32 {

struct UserPress {
  std::uint64_t number = 0;  // 0: none yet
  HWND window = nullptr;     // the window of ours it went to; null: another program's
  // It went to the page in that window (the web view's own windows), not to a bar, a field or
  // a button of ours: judged as it happened, since a bar may be gone by the time it matters.
  bool page = false;
};

// Starts watching, once per process; later calls do nothing.
void watchUserPresses();
// Stops watching (the back end's shut-down).
void stopWatchingUserPresses();
UserPress lastUserPress();

}  // namespace orvela::host::win32
