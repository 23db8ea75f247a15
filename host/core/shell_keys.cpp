/*
 * Maps input to shell actions with pure functions, so the caller holds the current zoom level and
 * carries out what is returned. A key passes through keyAction, which picks the action from the
 * key and its modifiers, and then actionForKey adds whether it is taken before the page. Zooming
 * looks up the neighbouring entry in one ascending table.
 */
#include "host/core/shell_keys.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "host/core/atomic_file.h"
#include "host/url/url.h"

namespace orvela::host {

namespace {

constexpr std::array<double, 15> kZoomSteps{0.3,  0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                            1.25, 1.5, 1.75, 2.0,  2.5, 3.0, 4.0};
// Keeps a level that differs from a step only by rounding from counting as below or above it.
constexpr double kSlack = 1e-3;

std::optional<ShellAction> keyAction(const KeyStroke& p) {
  const bool plain = !p.ctrl && !p.alt;
  switch (p.key) {
    case Key::F5:
      if (p.alt) return std::nullopt;
      return p.ctrl || p.shift ? ShellAction::ReloadBypassingCache : ShellAction::Reload;
    case Key::BrowserRefresh:
      return ShellAction::Reload;
    case Key::Left:
      if (p.alt && !p.ctrl && !p.shift) return ShellAction::Back;
      return std::nullopt;
    case Key::Right:
      if (p.alt && !p.ctrl && !p.shift) return ShellAction::Forward;
      return std::nullopt;
    case Key::BrowserBack:
      return ShellAction::Back;
    case Key::BrowserForward:
      return ShellAction::Forward;
    case Key::Escape:
      if (plain && !p.shift) return ShellAction::CloseFind;
      return std::nullopt;
    case Key::Character:
      break;
    case Key::Other:
      return std::nullopt;
  }
  // Printable keys act only with Ctrl held and Alt up; plain typing and Ctrl+Alt combinations are
  // left alone.
  if (!p.ctrl || p.alt) return std::nullopt;
  switch (p.character) {
    case U'r':
      return p.shift ? ShellAction::ReloadBypassingCache : ShellAction::Reload;
    // Shift is allowed with the zoom keys: "+" takes it on many layouts.
    case U'+':
    case U'=':
      return ShellAction::ZoomIn;
    case U'-':
    case U'_':
      return ShellAction::ZoomOut;
    case U'0':
      return ShellAction::ZoomReset;
    case U'p':
      if (!p.shift) return ShellAction::Print;
      return std::nullopt;
    case U'f':
      if (!p.shift) return ShellAction::Find;
      return std::nullopt;
    case U'w':
      if (!p.shift) return ShellAction::CloseWindow;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<KeyAction> actionForKey(const KeyStroke& press) {
  auto action = keyAction(press);
  if (!action) return std::nullopt;
  // History keys, and closing a window, which no page may keep for itself.
  const bool first = *action == ShellAction::Back || *action == ShellAction::Forward ||
                     *action == ShellAction::CloseWindow;
  return KeyAction{*action, first};
}

ShellAction actionForMouseButton(MouseButton button) {
  return button == MouseButton::Back ? ShellAction::Back : ShellAction::Forward;
}

std::optional<ShellAction> actionForWheel(double deltaY, bool ctrl) {
  // A delta of 0 has no direction, and without this test it would zoom out.
  if (!ctrl || deltaY == 0) return std::nullopt;
  return deltaY < 0 ? ShellAction::ZoomIn : ShellAction::ZoomOut;
}

double zoomedIn(double level) {
  // Relies on the ascending order: the first step above the level is the nearest. 1.2 gives 1.25;
  // 1.0999 counts as 1.1 and gives 1.25 as well; 4.0 finds nothing and stays.
  for (double step : kZoomSteps)
    if (step > level + kSlack) return step;
  return level;
}

double zoomedOut(double level) {
  // Walks from the largest step down, so 1.2 gives 1.1, and 0.3 stays.
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < level - kSlack) return *it;
  return level;
}

std::string zoomText(double level) {
  // Rounded because a product such as 1.15 * 100 lies just under 115 in binary and a plain cast
  // would show 114.
  return "Zoom: " + std::to_string(static_cast<int>(std::lround(level * 100))) + " %";
}

}  // namespace orvela::host
