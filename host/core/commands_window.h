#pragma once
// The "window" family, written once: the core parses and checks the arguments, answers in JSON
// and calls the back end's primitives below, which act on one window (or ask the desktop) and
// know nothing of JSON. Positions and sizes are physical pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/base/result.h"
#include "host/core/commands.h"

namespace orvela::host::detail {
class AppCore;
class WindowCore;
}  // namespace orvela::host::detail

namespace orvela::host::commands {

struct Point {
  std::int64_t x = 0, y = 0;
};
struct Size {
  std::int64_t width = 0, height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  Point position;
  Size size;
  Point workPosition;
  Size workSize;
  double scaleFactor = 1;
};

// What a window is or does that reads and sets as true or false.
enum class WindowFlag {
  Fullscreen,
  Minimized,
  Maximized,
  Focused,  // setting true focuses it; a window cannot be told to lose the focus
  Decorated,
  Resizable,
  Visible,
  Maximizable,
  Minimizable,
  Closable,
  AlwaysOnTop,
  AlwaysOnBottom,
  Enabled,  // takes input
  SkipTaskbar,
  Focusable,
  Shadow,
  ContentProtected,  // kept out of screen captures
  IgnoreCursorEvents,
  VisibleOnAllWorkspaces,
  CursorVisible,  // over the window
  CursorGrab,     // the pointer is held inside the window
};

enum class Attention { Critical, Informational };
enum class ProgressState { None, Normal, Indeterminate, Paused, Error };
enum class CursorIcon { Default, Pointer, Text, Crosshair, Move, Wait, Help, NotAllowed, Grab };
enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// A back end's primitives. Each acts on an open window of that back end (the core checks it is
// open). A primitive that the platform cannot do answers an error saying so.
class WindowPrimitives {
 public:
  virtual ~WindowPrimitives() = default;

  // --- The desktop ---
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primaryMonitor() = 0;
  virtual Result<Point> cursorPosition() = 0;  // on the screen
  // The scale new windows are made at (the primary monitor's).
  virtual double primaryScale() = 0;
  // The user's language as the system gives it ("pt_BR.UTF-8", "pt-BR").
  virtual std::string systemLocale() = 0;
  // The icon windows get when they set none.
  virtual std::optional<Image> defaultWindowIcon(detail::AppCore& app) = 0;

  // --- Reading one window ---
  virtual double scaleFactor(detail::WindowCore& w) = 0;
  virtual Point innerPosition(detail::WindowCore& w) = 0;  // the client area's corner
  virtual Point outerPosition(detail::WindowCore& w) = 0;  // the frame's corner
  virtual Size innerSize(detail::WindowCore& w) = 0;
  virtual Size outerSize(detail::WindowCore& w) = 0;
  virtual std::optional<Monitor> currentMonitor(detail::WindowCore& w) = 0;
  virtual Result<bool> flag(detail::WindowCore& w, WindowFlag flag) = 0;
  virtual std::string theme(detail::WindowCore& w) = 0;  // "light" or "dark"

  // --- Changing one window ---
  virtual Status setFlag(detail::WindowCore& w, WindowFlag flag, bool on) = 0;
  virtual Status setTitle(detail::WindowCore& w, const std::string& title) = 0;
  virtual Status setInnerSize(detail::WindowCore& w, Size size) = 0;
  virtual Status setOuterPosition(detail::WindowCore& w, Point position) = 0;
  // Nothing lifts the bound.
  virtual Status setMinimumSize(detail::WindowCore& w, std::optional<Size> size) = 0;
  virtual Status setMaximumSize(detail::WindowCore& w, std::optional<Size> size) = 0;
  // As the close button does (the window may still be kept); destroy ends it at once.
  virtual Status close(detail::WindowCore& w) = 0;
  virtual Status destroy(detail::WindowCore& w) = 0;
  // Nothing ends a request.
  virtual Status requestAttention(detail::WindowCore& w, std::optional<Attention> kind) = 0;
  virtual Status setCursorIcon(detail::WindowCore& w, CursorIcon icon) = 0;
  virtual Status setCursorPosition(detail::WindowCore& w, Point inClientArea) = 0;
  // `percent` 0..100 for Normal, Paused and Error.
  virtual Status setProgress(detail::WindowCore& w, ProgressState state, int percent) = 0;
  // Moving or resizing as if the user had pressed the title bar or an edge.
  virtual Status startDragging(detail::WindowCore& w) = 0;
  virtual Status startResizeDragging(detail::WindowCore& w, ResizeEdge edge) = 0;
  // Nothing: the application's default icon.
  virtual Status setIcon(detail::WindowCore& w, const Image* icon) = 0;
  // Nothing: the application's theme.
  virtual Status setTheme(detail::WindowCore& w, std::optional<std::string> theme) = 0;
  virtual Status setOpacity(detail::WindowCore& w, double opacity) = 0;  // 0..1
  // Kept above its owner and minimised with it; null: no owner.
  virtual Status setOwner(detail::WindowCore& w, detail::WindowCore* owner) = 0;
};

// Registers the window family's commands over the back end's primitives, and the application
// commands that act on every window (host/core/commands_app.cpp).
void addWindowCommands(CommandRegistry& registry, std::shared_ptr<WindowPrimitives> primitives);
void addAppWindowCommands(CommandRegistry& registry, std::shared_ptr<WindowPrimitives> primitives);

// "pt_BR.UTF-8", "pt-BR", "C" as a BCP 47 tag ("pt-BR"); "und" for none.
std::string languageTag(std::string_view systemLocale);

}  // namespace orvela::host::commands
