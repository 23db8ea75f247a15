#pragma once
// Keys, mouse buttons and the wheel as a browser's window takes them, and the zoom steps. The
// back end turns its toolkit's events into these and carries out the action.

#include <chrono>
#include <optional>
#include <string>

namespace orvela::host {

enum class ShellAction {
  Reload,
  ReloadBypassingCache,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Back,
  Forward,
  Print,
  Find,
  CloseFind,
  CloseWindow,  // closes an in-app window; the main window stays (it closes as the app does)
};

enum class Key {
  Character,  // a printable key: KeyStroke::character, lower case; keypad keys as their character
  F5,
  Left,
  Right,
  Escape,
  BrowserBack,  // the keyboard's own back, forward and refresh keys
  BrowserForward,
  BrowserRefresh,
  Other,
};

struct KeyStroke {
  Key key = Key::Other;
  char32_t character = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

struct KeyAction {
  ShellAction action;
  // Taken before the page sees the key. The others go to the page first and act only when it
  // leaves them unhandled (a page may keep Ctrl+F or F5 for itself, as in a browser); back and
  // forward would be lost to the page's own handling of the arrow keys.
  bool beforePage = false;
};

// What the window does with a key; none for keys it leaves alone.
std::optional<KeyAction> actionForKey(const KeyStroke& press);

enum class MouseButton { Back, Forward };
ShellAction actionForMouseButton(MouseButton button);

// Ctrl with the wheel zooms; towards the user (negative dy, "up") zooms in.
std::optional<ShellAction> actionForWheel(double deltaY, bool ctrl);

// Zoom levels (1 is 100 %) step through a fixed list; a level between steps moves to the
// nearest step in that direction; the ends stay where they are.
double zoomedIn(double level);
double zoomedOut(double level);

// What the window shows for a moment when the zoom changes: "Zoom: 125 %"; "Zoom: 100 %" when
// it is back to normal.
std::string zoomText(double level);
inline constexpr std::chrono::milliseconds kZoomTextShown{1500};

}  // namespace orvela::host
