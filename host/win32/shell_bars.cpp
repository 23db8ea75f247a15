/*
 * Shows message bars stacked down from the top of a client area and carries the user's answers
 * back to callbacks. BarStack::show builds a bar's windows at zero size and calls changed_; layout
 * sizes them and records the height they take. Clicks and Enter become a posted kPress, which
 * reaches press through barProcedure and handle. The message loop has to offer keys to
 * preTranslate before dispatching them. A bar's window finds its stack through GWLP_USERDATA,
 * which is cleared before the stack destroys that window.
 */
#include "host/win32/shell_bars.h"

#include <oleauto.h>

#include <algorithm>

#include "host/core/bars.h"
#include "host/win32/utf16.h"
#include "host/win32/window.h"

namespace orvela::host::win32 {

namespace {

constexpr wchar_t kBarClass[] = L"OrvelaBar";
constexpr UINT kPress = WM_APP + 20;  // wParam: the button's index
// Layout cuts taller text off at this many lines, so a long message cannot push the page far down.
constexpr int kMaxTextLines = 2;

// Logical pixels are at 96 DPI: scaled(8, 144) is 12.
int scaled(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

}  // namespace

// The caller owns the font. The per-DPI call is looked up at run time because older Windows lacks
// it, and a static import would keep the program from starting there.
HFONT messageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  auto forDpi = reinterpret_cast<ForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // At the system's DPI: scale to the window's.
    HDC screen = GetDC(nullptr);
    const int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
    if (screen) ReleaseDC(nullptr, screen);
    // For example, a height of -12 at a system DPI of 96 becomes -18 for a window at 144. The
    // negative sign, which means character height, survives the scaling.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

namespace {

// DT_CALCRECT makes DrawTextW measure without drawing: with DT_WORDBREAK the rectangle grows
// downwards, with DT_SINGLELINE its right edge moves to the end of the text. DT_NOPREFIX counts an
// ampersand as a character.
SIZE textExtent(HWND window, HFONT font, const std::wstring& text, int width, UINT format) {
  HDC dc = GetDC(window);
  if (!dc) return {0, 0};
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            format | DT_CALCRECT | DT_NOPREFIX);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The DC must not go back with the caller's font still selected in it.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  // Empty text still takes the height of one line.
  SIZE size{r.right - r.left, std::max<LONG>(r.bottom - r.top, tm.tmHeight)};
  return size;
}

int lineHeight(HWND window, HFONT font) {
  return textExtent(window, font, L"Ág", 1000, DT_SINGLELINE).cy;
}

// IsChild is false for a window and itself, hence the comparison. A null window, as GetFocus may
// return, is inside nothing.
bool inside(HWND window, HWND ancestor) {
  return window && (window == ancestor || IsChild(ancestor, window));
}

bars::Kind coreKind(BarKind kind) {
  switch (kind) {
    case BarKind::Question:
      return bars::Kind::Question;
    case BarKind::Failure:
      return bars::Kind::Failure;
    case BarKind::Progress:
      return bars::Kind::Progress;
    case BarKind::Completion:
      return bars::Kind::Completion;
    case BarKind::Information:
      break;
  }
  return bars::Kind::Information;
}

// Keeps the order, so an index the core returns is also an index into the buttons passed in.
std::vector<bars::Button> coreButtons(const std::vector<BarButton>& buttons) {
  std::vector<bars::Button> out;
  for (const auto& b : buttons) out.push_back({b.label, b.grants, b.notNow});
  return out;
}

// A bar's appearance, told to screen readers: a UI Automation notification on the bar's window
// (assertive for questions and failures), or the MSAA alert where UI Automation cannot.
// UI Automation's values (NotificationKind_Other; NotificationProcessing_ImportantAll, _All);
// the provider is only handed on and released.
constexpr int kNotificationOther = 4;
constexpr int kProcessingImportantAll = 0;
constexpr int kProcessingAll = 2;

void announce(HWND window, BarKind kind, const std::wstring& text) {
  using HostProvider = HRESULT(WINAPI*)(HWND, IUnknown**);
  using Notify = HRESULT(WINAPI*)(IUnknown*, int, int, BSTR, BSTR);
  // Loaded once, on the first announcement, and kept for the life of the process. A missing
  // library or function leaves the pointers null and leads to the alert below.
  static HMODULE uia =
      LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto host = uia ? reinterpret_cast<HostProvider>(
                        reinterpret_cast<void*>(GetProcAddress(uia, "UiaHostProviderFromHwnd")))
                  : nullptr;
  auto notify = uia ? reinterpret_cast<Notify>(
                          reinterpret_cast<void*>(GetProcAddress(uia, "UiaRaiseNotificationEvent")))
                    : nullptr;
  bool told = false;
  IUnknown* provider = nullptr;
  if (host && notify && SUCCEEDED(host(window, &provider)) && provider) {
    BSTR message = SysAllocString(text.c_str());
    BSTR activity = SysAllocString(L"orvela-bar");
    told =
        message && activity &&
        SUCCEEDED(notify(provider, kNotificationOther,
                         bars::assertive(coreKind(kind)) ? kProcessingImportantAll : kProcessingAll,
                         message, activity));
    SysFreeString(message);
    SysFreeString(activity);
    provider->Release();
  }
  // Also reached when the provider, a string or the notification itself failed, so a bar does not
  // appear in silence.
  if (!told) NotifyWinEvent(EVENT_SYSTEM_ALERT, window, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace

struct BarStack::Bar {
  Id id = 0;
  // Once shown, its buttons include the close button that show appends to a closable bar.
  BarContent content;
  HWND window = nullptr;
  HWND text = nullptr;
  std::vector<HWND> buttons;  // by index into content.buttons (and the close button last)
  // press measures the content's inputDelay from here.
  std::chrono::steady_clock::time_point shown = std::chrono::steady_clock::now();
};

BarStack::BarStack(HWND parent, std::function<void()> changed, std::function<void(int)> focusPage)
    : parent_(parent), changed_(std::move(changed)), focusPage_(std::move(focusPage)) {
  // The static registers the class once however many stacks are made. The class has no background
  // brush, because handle paints the background itself.
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &BarStack::barProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kBarClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassExW(&wc);
  }();
  (void)registered;
}

BarStack::~BarStack() {
  for (auto& bar : bars_) {
    // The parent may have destroyed its child windows already, hence IsWindow. Clearing the user
    // data first keeps messages sent during destruction away from a stack that is going; neither
    // callback runs here.
    if (bar->window && IsWindow(bar->window)) {
      SetWindowLongPtrW(bar->window, GWLP_USERDATA, 0);
      DestroyWindow(bar->window);
    }
  }
}

// Does nothing until the parent's DPI differs from the one the font was made for. Called from show
// and layout, so a move to another monitor takes effect at the next layout. The controls borrow
// font_ and do not free it.
void BarStack::updateFont() {
  const UINT dpi = windowDpi(parent_);
  if (font_ && dpi == fontDpi_) return;
  fontDpi_ = dpi;
  font_.reset(messageFont(dpi));
  for (auto& bar : bars_) {
    SendMessageW(bar->text, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    for (HWND b : bar->buttons)
      SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  }
}

// Returns the id for later calls, or 0 when the bar's window cannot be created.
BarStack::Id BarStack::show(BarContent content) {
  updateFont();
  auto bar = std::make_unique<Bar>();
  bar->id = nextId_++;
  bar->content = std::move(content);
  // Goes last, which is how press and preTranslate recognise it: with two answers the close button
  // has index 2.
  if (bar->content.closable) {
    BarButton close;
    close.label = bars::Texts::kClose;
    bar->content.buttons.push_back(std::move(close));
  }
  const std::wstring text = toUtf16(bar->content.text);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The bar's own name is its text, so that it is read out as one.
  bar->window = CreateWindowExW(WS_EX_CONTROLPARENT, kBarClass, text.c_str(),
                                WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent_,
                                nullptr, instance, nullptr);
  if (!bar->window) return 0;
  // Messages sent while the window was being created found no stack and took the default handling
  // in barProcedure.
  SetWindowLongPtrW(bar->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  bar->text = CreateWindowExW(0, L"STATIC", text.c_str(),
                              WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, 0,
                              0, 0, bar->window, nullptr, instance, nullptr);
  SendMessageW(bar->text, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  // Created in the order Tab reaches them (the Z order): what grants comes last.
  auto& buttons = bar->content.buttons;
  bar->buttons.assign(buttons.size(), nullptr);
  // Creation follows the focus order, but the handle is stored at the button's content index and
  // its control id is 100 plus that index, so clicks map back whatever the order.
  for (std::size_t i : bars::focusOrder(coreButtons(buttons))) {
    bar->buttons[i] = CreateWindowExW(
        0, L"BUTTON", toUtf16(buttons[i].label).c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0, 0, 0, 0, bar->window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), instance, nullptr);
    SendMessageW(bar->buttons[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  // Both are copied out first, because bar is empty after the move.
  const Id id = bar->id;
  HWND window = bar->window;
  bars_.push_back(std::move(bar));
  // Comes before ShowWindow so that the owner can lay the bar out while it is still hidden.
  if (changed_) changed_();
  ShowWindow(window, SW_SHOWNA);
  // Heard once as it appears; the focus stays where it is (a question never takes it).
  announce(window, find(id)->content.kind, text);
  return id;
}

// An unknown id is ignored. The bar's window title changes with the visible text, since it is the
// name screen readers use, and changed_ runs because the new text may wrap to another height.
void BarStack::setText(Id id, const std::string& text) {
  Bar* bar = find(id);
  if (!bar) return;
  bar->content.text = text;
  const std::wstring wide = toUtf16(text);
  SetWindowTextW(bar->window, wide.c_str());
  SetWindowTextW(bar->text, wide.c_str());
  if (changed_) changed_();
}

bool BarStack::has(Id id) const {
  return find(id) != nullptr;
}

void BarStack::remove(Id id) {
  removeBar(id, false);
}

// Takes the first bar until none is left, since removeBar erases from bars_ and would upset an
// iteration over it.
void BarStack::clear() {
  while (!bars_.empty()) removeBar(bars_.front()->id, false);
}

void BarStack::removeBar(Id id, bool keepFocusHere) {
  auto it = std::find_if(bars_.begin(), bars_.end(), [&](const auto& b) { return b->id == id; });
  if (it == bars_.end()) return;
  // Out of bars_ before a callback runs, so find and has no longer see the bar; gone keeps it
  // alive until the end of this function.
  std::unique_ptr<Bar> gone = std::move(*it);
  bars_.erase(it);
  // Must be asked before DestroyWindow, after which the focus can no longer be traced to this bar.
  const bool hadFocus = inside(GetFocus(), gone->window);
  if (hadFocus && !keepFocusHere) {
    // Back to what had it before: a question never takes the focus, so the user brought it
    // here from the page.
    if (focusPage_) focusPage_(0);
  }
  SetWindowLongPtrW(gone->window, GWLP_USERDATA, 0);
  DestroyWindow(gone->window);
  if (changed_) changed_();
}

// The pointer stays good when bars_ grows, because the vector holds owning pointers, but not past
// the bar's removal.
BarStack::Bar* BarStack::find(Id id) const {
  for (const auto& b : bars_)
    if (b->id == id) return b.get();
  return nullptr;
}

BarStack::Bar* BarStack::barOf(HWND window) const {
  for (const auto& b : bars_)
    if (inside(window, b->window)) return b.get();
  return nullptr;
}

// Places the bars from client.top downwards and returns their total height, 0 without bars.
// SWP_NOZORDER matters throughout: the Z order of the buttons is their Tab order.
int BarStack::layout(RECT client) {
  updateFont();
  const UINT dpi = fontDpi_ ? fontDpi_ : USER_DEFAULT_SCREEN_DPI;
  const int pad = scaled(8, dpi), gap = scaled(6, dpi), minText = scaled(160, dpi);
  const int width = std::max<int>(0, client.right - client.left);
  const int line = lineHeight(parent_, static_cast<HFONT>(font_.get()));
  int y = client.top;
  for (auto& bar : bars_) {
    auto& buttons = bar->content.buttons;
    std::vector<SIZE> sizes;
    int buttonsWidth = 0, buttonHeight = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      SIZE t = textExtent(parent_, static_cast<HFONT>(font_.get()), toUtf16(buttons[i].label), 1000,
                          DT_SINGLELINE);
      // At 96 DPI a label 56 wide makes a button of 56 + 2 * 12 = 80.
      SIZE s{t.cx + 2 * scaled(12, dpi), t.cy + scaled(10, dpi)};
      sizes.push_back(s);
      buttonsWidth += s.cx + (i ? gap : 0);
      buttonHeight = std::max<int>(buttonHeight, s.cy);
    }
    const std::wstring text = toUtf16(bar->content.text);
    // With buttons of 80 and 60 at 96 DPI, buttonsWidth is 80 + 6 + 60 = 146. A width of 600
    // leaves 600 - 16 - 152 = 432 for the text, beside the buttons; a width of 320 leaves 152,
    // under the 160 minimum, so they go below.
    int textWidth = width - 2 * pad - (buttons.empty() ? 0 : buttonsWidth + gap);
    // Too little room beside the buttons: they go below the text.
    const bool below = !buttons.empty() && textWidth < minText;
    if (below) textWidth = width - 2 * pad;
    // A very narrow window would otherwise give a zero or negative width to measure with.
    textWidth = std::max(textWidth, 1);
    SIZE t = textExtent(parent_, static_cast<HFONT>(font_.get()), text, textWidth, DT_WORDBREAK);
    const int textHeight = std::min<int>(t.cy, kMaxTextLines * line);
    int height = 0, buttonsTop = 0, textTop = 0;
    if (below) {
      textTop = pad;
      buttonsTop = pad + textHeight + gap;
      height = buttonsTop + buttonHeight + pad;
    } else {
      // The taller of the two sets the height and the other is centred: text of 16 and buttons of
      // 26 at 96 DPI give 42, with the text at 13 and the buttons at 8.
      height = 2 * pad + std::max(textHeight, buttonHeight);
      textTop = (height - textHeight) / 2;
      buttonsTop = (height - buttonHeight) / 2;
    }
    SetWindowPos(bar->window, nullptr, client.left, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(bar->text, nullptr, pad, textTop, textWidth, textHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Right-aligned in their own order (wrapped: from the left under the text).
    int x = below ? pad : width - pad - buttonsWidth;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      SetWindowPos(bar->buttons[i], nullptr, x, buttonsTop, sizes[i].cx, sizes[i].cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      x += sizes[i].cx + gap;
    }
    y += height;
  }
  height_ = y - client.top;
  return height_;
}

// Read from the live windows on each call, so hidden or disabled buttons drop out. The bar's text
// has no WS_TABSTOP and is skipped.
std::vector<HWND> BarStack::tabStops() const {
  std::vector<HWND> stops;
  for (const auto& bar : bars_) {
    // The Z order of the bar's children is the order Tab takes.
    for (HWND child = GetWindow(bar->window, GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(child) &&
          IsWindowEnabled(child))
        stops.push_back(child);
    }
  }
  return stops;
}

bool BarStack::containsFocus() const {
  return barOf(GetFocus()) != nullptr;
}

bool BarStack::focusInFirst() const {
  return !bars_.empty() && barOf(GetFocus()) == bars_.front().get();
}

bool BarStack::focusOnFirstStop() const {
  const auto stops = tabStops();
  return !stops.empty() && stops.front() == GetFocus();
}

// False means there was nothing to focus. With stops A1, A2, B1, B2 in two bars, forward goes to
// A1, backward to B2, and backward by bar to B1, the first stop of the last bar.
bool BarStack::focusBars(bool forward, bool byBar) {
  const auto stops = tabStops();
  if (stops.empty()) return false;
  HWND target = forward ? stops.front() : stops.back();
  if (!forward && byBar) {
    const Bar* last = barOf(target);
    target = *std::find_if(stops.begin(), stops.end(), [&](HWND s) { return barOf(s) == last; });
  }
  SetFocus(target);
  return true;
}

// True means the key was used up and must not be dispatched. Messages for windows outside the bars
// are left alone.
bool BarStack::preTranslate(MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN &&
      message.message != WM_CHAR && message.message != WM_KEYUP)
    return false;
  Bar* bar = barOf(message.hwnd);
  if (!bar) return false;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (message.message == WM_CHAR) {
    // Tab, Enter and Escape are taken as keys; their characters would only beep.
    return message.wParam == L'\t' || message.wParam == L'\r' || message.wParam == 0x1b;
  }
  if (message.message == WM_KEYUP) return false;
  const auto stops = tabStops();
  auto at = std::find(stops.begin(), stops.end(), message.hwnd);
  switch (message.wParam) {
    case VK_TAB: {
      if (ctrl || at == stops.end()) return false;
      // Leaving past the last stop passes 1 to focusPage_ and leaving before the first passes 2;
      // F6 and the removal of a focused bar pass 0.
      if (!shift && at + 1 == stops.end()) {
        focusPage_(1);
      } else if (shift && at == stops.begin()) {
        focusPage_(2);
      } else {
        SetFocus(shift ? *(at - 1) : *(at + 1));
      }
      return true;
    }
    case VK_F6: {
      // Bar by bar, then the page.
      auto it =
          std::find_if(bars_.begin(), bars_.end(), [&](const auto& b) { return b.get() == bar; });
      const std::size_t index = static_cast<std::size_t>(it - bars_.begin());
      if (!shift && index + 1 < bars_.size()) {
        for (HWND s : stops)
          if (barOf(s) == bars_[index + 1].get()) return SetFocus(s), true;
      }
      if (shift && index > 0) {
        for (HWND s : stops)
          if (barOf(s) == bars_[index - 1].get()) return SetFocus(s), true;
      }
      focusPage_(0);
      return true;
    }
    case VK_ESCAPE: {
      // The close button counts as the bar's being closable, not as one of its answers.
      std::vector<BarButton> answers = bar->content.buttons;
      // Dropping the last entry leaves the other indices as they were, so escape.button still fits
      // content.buttons.
      if (bar->content.closable && !answers.empty()) answers.pop_back();
      const auto escape =
          bars::onEscape(coreKind(bar->content.kind), bar->content.closable, coreButtons(answers));
      // Close acts at once, without regard to inputDelay; Press goes through press and is held to
      // it. Escape is used up even when the core asks for neither.
      if (escape.does == bars::Escape::Does::Close) {
        closeByUser(bar->id);
      } else if (escape.does == bars::Escape::Does::Press) {
        PostMessageW(bar->window, kPress, escape.button, 0);
      }
      return true;
    }
    case VK_RETURN: {
      // A push button does not react to Enter by itself, so the key is turned into the same
      // message a click posts.
      for (std::size_t i = 0; i < bar->buttons.size(); ++i) {
        if (bar->buttons[i] == message.hwnd) {
          PostMessageW(bar->window, kPress, i, 0);
          return true;
        }
      }
      return false;
    }
    default:
      return false;
  }
}

void BarStack::press(Id id, std::size_t index) {
  Bar* bar = find(id);
  if (!bar || index >= bar->content.buttons.size()) return;
  // An early press is dropped, not kept for later: with a delay of 500 ms, one at 300 ms does
  // nothing.
  if (std::chrono::steady_clock::now() - bar->shown < bar->content.inputDelay) return;
  if (bar->content.closable && index + 1 == bar->content.buttons.size()) {
    closeByUser(id);
    return;
  }
  // Copied because removeBar destroys the original. The callback runs last, when the bar is gone
  // unless keepsBar is set, so it is free to show another bar.
  BarButton button = bar->content.buttons[index];
  if (!button.keepsBar) removeBar(id, false);
  if (button.pressed) button.pressed();
}

// Runs the closed callback, which remove and clear do not. It is copied first because the bar that
// holds it is destroyed before the call.
void BarStack::closeByUser(Id id) {
  Bar* bar = find(id);
  if (!bar) return;
  auto closed = bar->content.closed;
  removeBar(id, false);
  if (closed) closed();
}

LRESULT CALLBACK BarStack::barProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* stack = reinterpret_cast<BarStack*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (stack) {
    if (Bar* bar = stack->barOf(hwnd)) return stack->handle(*bar, message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT BarStack::handle(Bar& bar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int control = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // BS_NOTIFY buttons also report focus changes here; those codes are ignored. Control id 101
      // posts index 1.
      if (code == BN_CLICKED && control >= 100) {
        // From the loop: the button is still inside its own click.
        PostMessageW(bar.window, kPress, static_cast<WPARAM>(control - 100), 0);
      }
      return 0;
    }
    case kPress:
      // This may destroy bar, so nothing may read it afterwards.
      press(bar.id, static_cast<std::size_t>(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The system's colours for tips and bars: high-contrast themes set them too.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
      SetBkColor(dc, GetSysColor(COLOR_INFOBK));
      // A system brush, owned by Windows: it must not be deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
    }
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(bar.window, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_INFOBK));
      // A line between the bar and what follows it.
      RECT line{r.left, r.bottom - 1, r.right, r.bottom};
      FillRect(reinterpret_cast<HDC>(wParam), &line, GetSysColorBrush(COLOR_WINDOWFRAME));
      // Nonzero says the background is done, so Windows does not mark it as still to be erased.
      return 1;
    }
    default:
      return DefWindowProcW(bar.window, message, wParam, lParam);
  }
}

}  // namespace orvela::host::win32
