#pragma once
// The find bar on Win32 (Ctrl+F): a strip of real controls above the other bars, which gives the
// page its room like they do: the text to find (an edit), the count ("2 de 4"), "previous",
// "next" and "close". Enter finds the next match, Shift+Enter the one before, Escape closes the
// bar and gives the focus back to the page; Tab moves among its controls, F6 on to the bars.
// The search itself is the window's (a script in the page, shell_find.cpp); the bar only says
// what to look for and shows what came back.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/handles.h"

namespace orvela::host::win32 {

class FindBar {
 public:
  struct Callbacks {
    std::function<void()> changed;  // shown, hidden, or its height changed
    // Look for text and make match `wanted` (from 1) the current one; the page wraps a wanted
    // match past either end. An empty text asks for nothing and takes the marks away.
    std::function<void(const std::string& text, int wanted)> search;
    std::function<void()> closed;             // the bar went: the marks go too
    std::function<void(bool forward)> leave;  // Tab or F6 out of the bar
    std::function<void()> focusPage;          // the focus back to the page
  };
  // Matches counted at most (more say "Mais de 1000").
  static constexpr unsigned kMaxMatches = 1000;

  FindBar(HWND parent, Callbacks callbacks);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with the focus in its entry; text from before is selected, so that typing
  // replaces it, and searched for again.
  void open();
  void close();
  bool isOpen() const { return open_; }
  // Lays the bar out across the top of client; returns the height it takes (0 when closed).
  int layout(RECT client);
  bool preTranslate(MSG& message);
  bool containsFocus() const;
  // Focus onto the bar's first (or last) control; false when it is closed.
  bool focus(bool first);
  // What the page found for the last search: `count` matches (kMaxMatches + 1: more), the
  // current one `current` (0: none).
  void showResult(unsigned count, unsigned current);
  std::string text() const;
  // A new document in the page: the text searched for again there.
  void refresh();

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void step(bool backwards);
  void textChanged();
  void setCount(const std::string& shown);
  void updateFont();
  void updateGlyphs(int size);
  std::vector<HWND> tabStops() const;

  HWND parent_;
  Callbacks callbacks_;
  HWND bar_ = nullptr;
  HWND label_ = nullptr;
  HWND entry_ = nullptr;
  HWND count_ = nullptr;
  HWND previous_ = nullptr;
  HWND next_ = nullptr;
  HWND close_ = nullptr;
  bool open_ = false;
  unsigned current_ = 0;
  unsigned total_ = 0;
  UINT fontDpi_ = 0;
  UniqueGdiObject font_;
  UniqueGdiObject glyphBitmaps_[3];
  int glyphSize_ = 0;
  COLORREF glyphColour_ = 0;
  COLORREF glyphBack_ = 0;
};

}  // namespace orvela::host::win32
