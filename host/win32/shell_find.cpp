// The find bar on Win32 and the search behind it. The WebView2 runtimes this program accepts
// have no find interface of their own to drive, and their built-in find bar knows none of our
// rules (texts, keys, the count), so the page is searched by a script of ours (ExecuteScript):
// every match marked with the CSS Custom Highlight API in the system's selection colours, the
// current one selected and scrolled to, the count handed back.

#include "host/win32/shell_find.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/core/bars.h"
#include "host/core/find_text.h"
#include "host/win32/described_entry.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/com_object.h"
#include "host/win32/win32_backend.h"
#include "host/win32/window.h"

namespace orvela::host::win32 {

using namespace webview2;

namespace {

constexpr wchar_t kFindClass[] = L"OrvelaFindBar";
// The ids come back in the low word of WM_COMMAND, where handle() tells the controls apart. The
// count needs none of its own and gets 0.
constexpr int kEntryId = 10, kPreviousId = 11, kNextId = 12, kCloseId = 13;

// Turns sizes meant for 96 dpi into real pixels, rounded to the nearest: 6 at 144 dpi gives 9.
int scaled(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// True for the ancestor itself and for anything below it. Null is accepted because GetFocus()
// gives null when no window of this thread has the focus.
bool inside(HWND window, HWND ancestor) {
  return window && ancestor && (window == ancestor || IsChild(ancestor, window));
}

// Measures on a borrowed DC, so the old font goes back in before the DC is released. The height is
// at least the font's own line height, whatever the text; without a DC the size is 0 by 0.
SIZE textSize(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{0, 0};
  HDC dc = GetDC(window);
  if (!dc) return size;
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  size.cy = std::max<LONG>(size.cy, tm.tmHeight);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

// The search in the page. QUERY, WANTED, LIMIT and the page's text as find reads it (RUNS,
// find_text.h) are put in by findScript(). Answers {count, current}: count is
// LIMIT + 1 when there are more.
constexpr const char* kFindScript = R"js((() => {
const query = QUERY, wanted = WANTED, limit = LIMIT;
const key = Symbol.for('orvela-find');
const names = ['orvela-find', 'orvela-find-current'];
const marks = typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';
// The earlier marks emptied first: the engine repaints ranges as they leave a highlight.
if (marks) for (const n of names) { const h = CSS.highlights.get(n); if (h) h.clear(); }
const none = {count: 0, current: 0};
if (!query) {
  if (marks) for (const n of names) CSS.highlights.delete(n);
  const sheet = window[key];
  if (sheet && document.adoptedStyleSheets)
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
  delete window[key];
  return none;
}
const root = document.body || document.documentElement;
if (!root) return none;
const needle = query.toLowerCase();
RUNS
const found = [];
for (const r of runs) {
  for (let i = r.text.indexOf(needle); i >= 0 && found.length <= limit;
       i = r.text.indexOf(needle, i + needle.length)) found.push([r, i]);
}
const shown = Math.min(found.length, limit);
if (!shown) return none;
const current = wanted < 1 ? shown : wanted > shown ? 1 : wanted;
const ranges = found.slice(0, shown).map(([r, i]) => {
  const range = document.createRange();
  range.setStart(...at(r, i));
  const [endNode, endOffset] = at(r, i + needle.length - 1);
  range.setEnd(endNode, endOffset + 1);
  return range;
});
const chosen = ranges[current - 1];
if (marks) {
  if (!window[key] && typeof CSSStyleSheet === 'function' && document.adoptedStyleSheets) {
    // The system's selection colours (high-contrast themes set them); the current one darker.
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('::highlight(orvela-find){background-color:Highlight;color:HighlightText}' +
        '::highlight(orvela-find-current){background-color:color-mix(in srgb,Highlight 70%,black);' +
        'color:HighlightText}');
    Object.defineProperty(window, key, {value: sheet, configurable: true});
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }
  CSS.highlights.set('orvela-find', new Highlight(...ranges));
  const mark = new Highlight(chosen);
  mark.priority = 1;
  CSS.highlights.set('orvela-find-current', mark);
}
const selection = getSelection();
if (selection) {
  selection.removeAllRanges();
  selection.addRange(chosen);
}
const element = chosen.startContainer.parentElement;
if (element && element.scrollIntoView) element.scrollIntoView({block: 'center', inline: 'nearest'});
return {count: found.length, current};
})())js";

// Fills in the template and gives the script to run. Invalid UTF-8 in the text is replaced instead
// of making the JSON writer throw.
std::wstring findScript(const std::string& text, int wanted) {
  std::string script = kFindScript;
  // Replaces only the first occurrence, so the order of the calls matters. Were a search for
  // "LIMIT" put in first, the later LIMIT would be found inside the user's text and the real one
  // left standing.
  auto put = [&](std::string_view name, const std::string& value) {
    const std::size_t at = script.find(name);
    if (at != std::string::npos) script.replace(at, name.size(), value);
  };
  put("RUNS", std::string(find_text::runsScript()));
  put("WANTED", std::to_string(wanted));
  put("LIMIT", std::to_string(FindBar::kMaxMatches));
  // The user's text last: it may hold the other names.
  // A JSON string is a JavaScript string literal.
  put("QUERY", nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return toUtf16(script);
}

}  // namespace

// --- The bar --------------------------------------------------------------------------------

FindBar::FindBar(HWND parent, Callbacks callbacks)
    : parent_(parent), callbacks_(std::move(callbacks)) {
  // Window classes belong to the process, so this runs once, for the first bar, and later ones
  // share it. The result isn't checked here: if registering failed, creating the window below
  // fails too.
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &FindBar::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kFindClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassExW(&wc);
  }();
  (void)registered;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring entryName = toUtf16(bars::Texts::kFindEntry);
  // Created hidden and without size. open() shows it and layout() gives it its place.
  bar_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFindClass, entryName.c_str(),
                         WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent_, nullptr,
                         instance, nullptr);
  // Without the window the object stays usable but inert: open() and layout() return at once.
  if (!bar_) return;
  // Messages sent during CreateWindowExW come before this and get default handling in procedure().
  // It is set before the children exist, so their notifications do reach handle().
  SetWindowLongPtrW(bar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // For a child window the menu parameter carries the control's id, hence the cast.
  auto child = [&](const wchar_t* klass, const std::string& text, DWORD style, int id) {
    return CreateWindowExW(0, klass, toUtf16(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                           0, bar_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                           nullptr);
  };
  // In the order Tab takes them (the Z order). The entry's name is the label before it, as in a
  // dialog (shown by nothing but assistive technology: the bar is narrow).
  label_ = CreateWindowExW(0, L"STATIC", entryName.c_str(), WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0,
                           bar_, nullptr, instance, nullptr);
  entry_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0,
      0, bar_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEntryId)), instance, nullptr);
  count_ = child(L"STATIC", "", SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE, 0);
  // Heard with the entry, as on Linux: "2 de 4" describes what was typed.
  describeBy(entry_, count_);
  previous_ = child(L"BUTTON", bars::Texts::kFindPrevious, WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP,
                    kPreviousId);
  next_ = child(L"BUTTON", bars::Texts::kFindNext, WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP, kNextId);
  close_ =
      child(L"BUTTON", bars::Texts::kFindClose, WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP, kCloseId);
  // The controls exist only now, so this is the first point at which all of them can be given the
  // font.
  updateFont();
}

// The pointer is cleared first because DestroyWindow sends messages, which would otherwise reach
// an object already being torn down. The window may also be gone already, since Windows destroys
// children along with their parent.
FindBar::~FindBar() {
  if (bar_ && IsWindow(bar_)) {
    SetWindowLongPtrW(bar_, GWLP_USERDATA, 0);
    DestroyWindow(bar_);
  }
}

// Makes a new font only when the window's dpi has changed, so layout() can call it each time.
// WM_SETFONT hands over no ownership: font_ has to live as long as the controls draw with it.
void FindBar::updateFont() {
  const UINT dpi = windowDpi(parent_);
  if (font_ && dpi == fontDpi_) return;
  fontDpi_ = dpi;
  font_.reset(messageFont(dpi));
  for (HWND w : {entry_, count_, previous_, next_, close_})
    if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
}

// The buffer has room for the terminating null, which the returned count leaves out: "abc" gives
// length 3, a buffer of 4 and 3 copied. It is cut to what was really copied, as the length
// reported beforehand may be larger.
std::string FindBar::text() const {
  if (!entry_) return {};
  const int length = GetWindowTextLengthW(entry_);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = GetWindowTextW(entry_, wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(got, 0)));
  return toUtf8(wide);
}

// Also serves a bar that is already open: showing and laying out are skipped, while the focus, the
// selection and the search are done again. open_ is set before changed() runs because layout()
// answers 0 for a closed bar.
void FindBar::open() {
  if (!bar_) return;
  const bool wasOpen = open_;
  open_ = true;
  if (!wasOpen) {
    ShowWindow(bar_, SW_SHOWNA);
    if (callbacks_.changed) callbacks_.changed();
  }
  SetFocus(entry_);
  // Opening again searches again, with the text selected for typing over it.
  SendMessageW(entry_, EM_SETSEL, 0, -1);
  if (!text().empty()) {
    current_ = 0;
    if (callbacks_.search) callbacks_.search(text(), 1);
  }
}

// Searches the same text again from the first match, without touching the focus or the selection
// in the entry. A closed bar or an empty entry has nothing to repeat.
void FindBar::refresh() {
  if (!open_ || text().empty()) return;
  current_ = 0;
  if (callbacks_.search) callbacks_.search(text(), 1);
}

// The focus is asked about before open_ is cleared, since containsFocus() is false for a closed
// bar. It is moved before the window is hidden so that it isn't left on a control nobody can see.
// closed() then has the marks taken off the page, and changed() gives the page its room back.
void FindBar::close() {
  if (!open_) return;
  const bool hadFocus = containsFocus();
  open_ = false;
  if (hadFocus && callbacks_.focusPage) callbacks_.focusPage();
  ShowWindow(bar_, SW_HIDE);
  current_ = total_ = 0;
  setCount("");
  if (callbacks_.closed) callbacks_.closed();
  if (callbacks_.changed) callbacks_.changed();
}

bool FindBar::containsFocus() const {
  return open_ && inside(GetFocus(), bar_);
}

// The order here is the order preTranslate() walks with Tab, so it has to match the order on
// screen. Disabled controls are left out because they can't take the focus.
std::vector<HWND> FindBar::tabStops() const {
  std::vector<HWND> stops;
  for (HWND w : {entry_, previous_, next_, close_})
    if (w && IsWindowEnabled(w)) stops.push_back(w);
  return stops;
}

// Entry point from outside: the text entry when coming forward, the last enabled button when
// coming back. False tells the caller to put the focus elsewhere.
bool FindBar::focus(bool first) {
  if (!open_) return false;
  const auto stops = tabStops();
  if (stops.empty()) return false;
  SetFocus(first ? stops.front() : stops.back());
  return true;
}

// The count is the entry's accessible description, so assistive technology has to be told that it
// changed; setting the text alone changes only the other control.
void FindBar::setCount(const std::string& shown) {
  const std::wstring wide = toUtf16(shown);
  SetWindowTextW(count_, wide.c_str());
  descriptionChanged(entry_);
}

// Takes the page's answer, which makes current_ the starting point for step(). With no matches
// there is no current one, whatever the page said. A count of kMaxMatches + 1 means there are
// more, which is why the limit goes along to the text.
void FindBar::showResult(unsigned count, unsigned current) {
  total_ = count;
  current_ = count ? current : 0;
  setCount(bars::Texts::findCount(count ? std::optional<unsigned>(current) : std::nullopt, count,
                                  kMaxMatches));
}

// The old position means nothing for a new text, so it is forgotten before the answer comes. An
// emptied entry is still searched, as that is what removes the marks, but its count is blanked
// here because searchPage() shows no result for an empty text.
void FindBar::textChanged() {
  current_ = total_ = 0;
  const std::string now = text();
  if (now.empty()) setCount("");
  if (callbacks_.search) callbacks_.search(now, 1);
}

// Sends the number past the end on purpose and lets the script wrap it: with 4 matches, forward
// from 4 asks for 5 and gets 1, back from 1 asks for 0 and gets 4. current_ moves only when the
// answer arrives, so steps taken before that ask for the same match.
void FindBar::step(bool backwards) {
  const std::string now = text();
  if (now.empty() || !callbacks_.search) return;
  // The page wraps past either end; before any answer the first match.
  const int wanted = current_ == 0 ? 1 : static_cast<int>(current_) + (backwards ? -1 : 1);
  callbacks_.search(now, wanted);
}

// Places the bar across the top of client and returns the height it takes, 0 while closed, so the
// caller can give the rest to the page.
int FindBar::layout(RECT client) {
  if (!bar_ || !open_) return 0;
  updateFont();
  const UINT dpi = fontDpi_ ? fontDpi_ : USER_DEFAULT_SCREEN_DPI;
  HFONT font = static_cast<HFONT>(font_.get());
  const int pad = scaled(6, dpi), gap = scaled(4, dpi);
  // An accented capital and a descender, to measure a line at its full height.
  const SIZE line = textSize(parent_, font, L"Ág");
  const int controlHeight = line.cy + scaled(8, dpi);
  const int button = controlHeight;
  // The count keeps the width of its widest text, so the bar does not shift as it changes.
  const int countWidth =
      textSize(parent_, font, toUtf16(bars::Texts::widestFindCount(kMaxMatches))).cx +
      scaled(4, dpi);
  const int width = std::max<int>(0, client.right - client.left);
  // Everything but the entry. At 96 dpi with a count 84 wide and buttons of 23: 4 + 84 + 3 * 27 +
  // 12 = 181. In a bar 1000 wide with an entry of 288, x starts at 994 - 457 = 537 and the last
  // button ends at 994, one pad from the edge. In one 300 wide the entry shrinks to 119 and x is
  // 6.
  const int fixed = gap + countWidth + 3 * (gap + button) + 2 * pad;
  // The entry: up to about 24 characters, less in a narrow window.
  const int entryWidth = std::max(
      scaled(40, dpi), std::min<int>(textSize(parent_, font, L"M").cx * 24, width - fixed));
  const int height = controlHeight + 2 * pad;
  SetWindowPos(bar_, nullptr, client.left, client.top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Right-aligned as a browser's find bar is.
  int x = std::max(pad, width - pad - (entryWidth + fixed - 2 * pad));
  SetWindowPos(entry_, nullptr, x, pad, entryWidth, controlHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  x += entryWidth + gap;
  SetWindowPos(count_, nullptr, x, pad, countWidth, controlHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  x += countWidth + gap;
  // The glyphs in the system's button colours, redrawn when the size or the colours changed.
  updateGlyphs(button * 3 / 5);
  for (HWND b : {previous_, next_, close_}) {
    SetWindowPos(b, nullptr, x, pad, button, button, SWP_NOZORDER | SWP_NOACTIVATE);
    x += button + gap;
  }
  return height;
}

// Sees messages before they are dispatched; true means taken, and the control must not get it.
// Messages for windows outside the bar are left alone.
bool FindBar::preTranslate(MSG& message) {
  if (!open_ || !inside(message.hwnd, bar_)) return false;
  // The sign bit of GetKeyState says the key is down, as of the message being handled and not of
  // this instant.
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (message.message == WM_CHAR) {
    // Tab, Enter and Escape are taken as keys; their characters would only beep.
    return message.wParam == L'\t' || message.wParam == L'\r' || message.wParam == 0x1b;
  }
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  switch (message.wParam) {
    case VK_RETURN:
      // In the entry, Enter goes to the next match and Shift+Enter to the previous one. On a
      // button it becomes a click, which returns to handle() as WM_COMMAND just as a mouse click
      // does.
      if (message.hwnd == entry_) {
        step(shift);
      } else {
        SendMessageW(message.hwnd, BM_CLICK, 0, 0);
      }
      return true;
    case VK_ESCAPE:
      close();
      return true;
    case VK_TAB: {
      // Ctrl+Tab isn't a move inside the bar, so it is passed on.
      if (ctrl) return false;
      const auto stops = tabStops();
      auto at = std::find(stops.begin(), stops.end(), message.hwnd);
      if (at == stops.end()) return false;
      // Tab doesn't go round inside the bar. Past the last stop, or before the first, leave()
      // decides where the focus goes; in between it moves by one. The ends are tested first, so
      // the iterator never steps outside the list.
      if (!shift && at + 1 == stops.end()) {
        if (callbacks_.leave) callbacks_.leave(true);
      } else if (shift && at == stops.begin()) {
        if (callbacks_.leave) callbacks_.leave(false);
      } else {
        SetFocus(shift ? *(at - 1) : *(at + 1));
      }
      return true;
    }
    case VK_F6:
      if (callbacks_.leave) callbacks_.leave(!shift);
      return true;
    case 'F':
      // Ctrl+F again: the text selected, for typing over it.
      if (!ctrl || shift) return false;
      // The bar is open already, so this only puts the focus in the entry, selects the text and
      // searches again.
      open();
      return true;
    default:
      return false;
  }
}

// Draws the three button pictures, and returns early while the size and both system colours are
// unchanged, since layout() calls this each time. The size is three fifths of a button: 23 gives
// 13.
void FindBar::updateGlyphs(int size) {
  if (size <= 0 || (size == glyphSize_ && glyphColour_ == GetSysColor(COLOR_BTNTEXT) &&
                    glyphBack_ == GetSysColor(COLOR_BTNFACE)))
    return;
  glyphSize_ = size;
  glyphColour_ = GetSysColor(COLOR_BTNTEXT);
  glyphBack_ = GetSysColor(COLOR_BTNFACE);
  HDC screen = GetDC(bar_);
  if (!screen) return;
  UniqueDc dc(CreateCompatibleDC(screen));
  // Marlett: the system's own font of window glyphs (5 up, 6 down, r the cross).
  LOGFONTW face{};
  // Negative asks for the height of the characters themselves; a positive value would be the cell
  // height, with the leading counted in.
  face.lfHeight = -size;
  face.lfCharSet = SYMBOL_CHARSET;
  wcscpy_s(face.lfFaceName, L"Marlett");
  UniqueGdiObject font(CreateFontIndirectW(&face));
  const std::pair<HWND, wchar_t> glyphs[] = {{previous_, L'5'}, {next_, L'6'}, {close_, L'r'}};
  for (std::size_t i = 0; i < 3 && dc; ++i) {
    // Made compatible with the window's DC, not the memory one: a new memory DC holds a monochrome
    // bitmap, and one made to match it would lose the colours.
    UniqueGdiObject bitmap(CreateCompatibleBitmap(screen, size, size));
    if (!bitmap) continue;
    HGDIOBJ oldBitmap = SelectObject(dc.get(), bitmap.get());
    HGDIOBJ oldFont = SelectObject(dc.get(), font.get());
    RECT r{0, 0, size, size};
    FillRect(dc.get(), &r, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc.get(), glyphColour_);
    SetBkMode(dc.get(), TRANSPARENT);
    DrawTextW(dc.get(), &glyphs[i].second, 1, &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Both must be out of the DC before the bitmap goes to the button and the font is deleted; GDI
    // won't delete an object that is still selected.
    SelectObject(dc.get(), oldFont);
    SelectObject(dc.get(), oldBitmap);
    // The button uses the bitmap without owning it. The previous one is released by the assignment
    // below, after the button has been given the new one.
    SendMessageW(glyphs[i].first, BM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(bitmap.get()));
    glyphBitmaps_[i] = std::move(bitmap);
  }
  ReleaseDC(bar_, screen);
}

// The pointer is null before the constructor stores it and after the destructor clears it; default
// handling covers both.
LRESULT CALLBACK FindBar::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = reinterpret_cast<FindBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (bar) return bar->handle(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT FindBar::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int control = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // Typing arrives here as EN_CHANGE, so each edit starts a new search.
      if (control == kEntryId && code == EN_CHANGE) {
        textChanged();
      } else if (code == BN_CLICKED) {
        if (control == kPreviousId) step(true);
        if (control == kNextId) step(false);
        if (control == kCloseId) close();
      }
      return 0;
    }
    // Lets the static count blend into the bar. The brush belongs to the system and must not be
    // deleted.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // Fills the bar and draws a one pixel line along its bottom edge, between it and what lies
    // below. Returning 1 says the background is done.
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(bar_, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
      RECT line{r.left, r.bottom - 1, r.right, r.bottom};
      FillRect(reinterpret_cast<HDC>(wParam), &line, GetSysColorBrush(COLOR_WINDOWFRAME));
      return 1;
    }
    default:
      return DefWindowProcW(bar_, message, wParam, lParam);
  }
}

// --- The window's side ----------------------------------------------------------------------

void Win32Window::openFind() {
  // The bar is made on first use and kept, so its text is still there when it is opened again. The
  // callbacks capture this, which holds because the window owns the bar.
  if (!window_ || !hwnd()) return;
  if (!find_) {
    FindBar::Callbacks callbacks;
    callbacks.changed = [this] { layoutPage(); };
    callbacks.search = [this](const std::string& text, int wanted) { searchPage(text, wanted); };
    // An empty text takes the branch of the script that clears the highlights and removes its
    // style sheet.
    callbacks.closed = [this] { searchPage({}, 0); };
    callbacks.leave = [this](bool forward) {
      // Forward into the bars, else the page; backward to the page.
      if (forward && bars_ && bars_->focusBars(true)) return;
      focusPage(forward ? 1 : 2);
    };
    callbacks.focusPage = [this] { focusPage(0); };
    find_ = std::make_unique<FindBar>(hwnd(), std::move(callbacks));
  }
  find_->open();
}

bool Win32Window::closeFind() {
  // False means there was no open bar, so the caller can tell whether anything was closed.
  if (!find_ || !find_->isOpen()) return false;
  find_->close();
  return true;
}

// The script's answer comes later, through the handler, so a search returns before its count is
// known. Without a page to run in, nothing is sent.
void Win32Window::searchPage(const std::string& text, int wanted) {
  Win32WebviewSlot* main = slot(label());
  if (!main || !main->core()) return;
  // Each search takes the next number, the clearing one included. If "ca" went out as 7 and "cat"
  // as 8, the answer to 7 finds 8 in findSequence_ and is dropped, so a late reply can't overwrite
  // a newer count.
  const unsigned sequence = ++findSequence_;
  WindowRef ref = windowRef();
  auto done = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
      [ref, sequence](HRESULT result, LPCWSTR json) -> HRESULT {
        Win32Window* w = ref.get();
        // Only the answer to the latest search counts.
        if (!w || !w->find_ || sequence != w->findSequence_ || !w->find_->isOpen()) return S_OK;
        unsigned count = 0, current = 0;
        // A failed script, or an answer that isn't an object, leaves both at 0 and is shown as no
        // matches. The parser is told not to throw, and unreadable JSON then simply isn't an
        // object.
        if (SUCCEEDED(result) && json) {
          auto answer = nlohmann::json::parse(toUtf8(json), nullptr, false);
          if (answer.is_object()) {
            count = answer.value("count", 0u);
            current = answer.value("current", 0u);
          }
        }
        // With an empty entry the count stays blank, as textChanged() left it, instead of
        // reporting that nothing was found.
        if (!w->find_->text().empty()) w->find_->showResult(count, current);
        return S_OK;
      });
  if (!done) return;
  main->core()->ExecuteScript(findScript(text, wanted).c_str(), done.get());
}

}  // namespace orvela::host::win32
