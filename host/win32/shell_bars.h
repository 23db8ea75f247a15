#pragma once
// The window's bars on Win32: questions, notices and progress drawn as real controls (static
// text and push buttons) in child windows stacked above the page, which gives them its room.
// The keyboard reaches them as in a dialog (Tab, Shift+Tab, Enter, Space), F6 / Shift+F6 move
// between the page and the bars, Escape acts on the focused bar, and when a bar goes the focus
// goes back to where it was, or to the page. A new bar is raised to assistive technology as an
// alert (EVENT_SYSTEM_ALERT).

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/handles.h"

namespace orvela::host::win32 {

// The system's message font at dpi (the text of message boxes and dialogs); the caller owns it.
HFONT messageFont(UINT dpi);

enum class BarKind { Question, Failure, Progress, Completion, Information };

struct BarButton {
  std::string label;
  // Gives the page something (a permission, a download): never the first keyboard stop.
  bool grants = false;
  // Answers "not now" without deciding anything: what Escape presses on a question.
  bool notNow = false;
  // Pressing closes the bar first, unless keepsBar.
  bool keepsBar = false;
  std::function<void()> pressed;
};

struct BarContent {
  BarKind kind = BarKind::Information;
  std::string text;
  std::vector<BarButton> buttons;
  // A "Fechar" button of its own, and Escape closes it.
  bool closable = false;
  std::function<void()> closed;  // by the user: Fechar or Escape
  // Presses this soon after the bar appeared are not taken (meant for the page).
  std::chrono::milliseconds inputDelay{0};
};

class BarStack {
 public:
  using Id = int;
  // parent: the top-level window. changed: the bars' height changed (the page's bounds follow).
  // focusPage: gives the keyboard focus back to the page, as if it came from the bars in that
  // direction (0: put back, 1: forward, 2: backward; the web view's focus reasons).
  BarStack(HWND parent, std::function<void()> changed, std::function<void(int)> focusPage);
  ~BarStack();
  BarStack(const BarStack&) = delete;
  BarStack& operator=(const BarStack&) = delete;

  Id show(BarContent content);
  // New text for a bar that stays (progress): updated in place.
  void setText(Id id, const std::string& text);
  void remove(Id id);
  bool has(Id id) const;
  void clear();

  // Lays the bars out across the top of client; returns the height they take.
  int layout(RECT client);
  int height() const { return height_; }

  // A key or character message on its way to a window of ours: the bars' keyboard. True when
  // it was taken.
  bool preTranslate(MSG& message);
  // F6 from the page, or Tab past its last element (forward) / first (backward): the focus
  // moves into the bars. Going back, Tab takes the last stop; F6 (byBar) the last bar's first,
  // never a grant by its place. False when there is none.
  bool focusBars(bool forward, bool byBar = false);
  bool containsFocus() const;
  // Whether the focus is in the first (top) bar, and on the first of all the bars' Tab stops.
  bool focusInFirst() const;
  bool focusOnFirstStop() const;

 private:
  struct Bar;
  static LRESULT CALLBACK barProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(Bar& bar, UINT message, WPARAM wParam, LPARAM lParam);
  Bar* find(Id id) const;
  Bar* barOf(HWND window) const;
  void press(Id id, std::size_t button);
  void closeByUser(Id id);
  void removeBar(Id id, bool keepFocusHere);
  void updateFont();
  std::vector<HWND> tabStops() const;

  HWND parent_;
  std::function<void()> changed_;
  std::function<void(int)> focusPage_;
  std::vector<std::unique_ptr<Bar>> bars_;  // top to bottom
  Id nextId_ = 1;
  int height_ = 0;
  UINT fontDpi_ = 0;
  UniqueGdiObject font_;
};

}  // namespace orvela::host::win32
