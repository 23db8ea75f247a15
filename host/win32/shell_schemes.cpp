// Addresses of other schemes on WebView2, handed to the application Windows has for them as the
// core's rules say: mail, telephone and messages at once; any other registered application only
// after a question that names it; files and paths never; none from a frame, and one per press
// of the user's in the page, whatever number of navigations the page starts with it.

#include <string>

#include "host/core/schemes.h"
#include "host/url/url.h"
#include "host/win32/open_outside.h"
#include "host/win32/user_presses.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

namespace {

std::string siteOf(const std::string& address) {
  auto url = parseUrl(address);
  return url ? std::string(url->host()) : std::string();
}

}  // namespace

bool Win32Window::launchWaitsForRuntime(Win32WebviewSlot& slot, const std::string& uri) const {
  if (!slot.runtimeAsksToLaunch) return false;
  const schemes::Judgment judgment = schemes::judge(uri);
  return judgment.launch != schemes::Launch::Never && schemeHandlerName(judgment.scheme);
}

void Win32Window::refusedWithoutPress(Win32WebviewSlot& slot, const std::string& uri) {
  if (!bars_) return;
  // A page that keeps trying says it once.
  if (slot.withoutPressBar) bars_->remove(slot.withoutPressBar);
  BarContent bar;
  bar.kind = BarKind::Information;
  bar.text = schemes::Texts::withoutPress(schemes::shownAddress(uri));
  bar.closable = true;
  slot.withoutPressBar = bars_->show(std::move(bar));
}

void Win32Window::openWithSystem(Win32WebviewSlot& slot, const std::string& uri) {
  const schemes::Judgment judgment = schemes::judge(uri);
  if (judgment.launch == schemes::Launch::Never) {
    if (bars_) {
      BarContent bar;
      bar.kind = BarKind::Information;
      bar.text = schemes::Texts::refused(schemes::shownAddress(uri));
      bar.closable = true;
      bars_->show(std::move(bar));
    }
    return;
  }
  // One per press: a press that started one already, or made outside the page, starts nothing.
  const UserPress press = lastUserPress();
  slot.gesture.press(press.number, press.page && press.window == hwnd());
  if (!slot.gesture.take()) return;
  HWND owner = hwnd();
  if (judgment.launch == schemes::Launch::Now) {
    handOver(owner, judgment.address);
    return;
  }
  if (!bars_) return;
  const std::string shown = schemes::shownAddress(judgment.address);
  const std::optional<std::string> application = schemeHandlerName(judgment.scheme);
  if (!application) {
    BarContent bar;
    bar.kind = BarKind::Failure;
    bar.text = schemes::Texts::noApplication(shown);
    bar.closable = true;
    bars_->show(std::move(bar));
    return;
  }
  // One such question at a time: a newer one takes the place of the one before. It goes with
  // the document that asked (dropQuestions).
  if (auto before = slot.schemeQuestion.lock()) {
    std::erase(slot.questions, before);
    bars_->remove(before->bar);
  }
  auto question = std::make_shared<Win32WebviewSlot::Question>();
  const std::string label = slot.label();
  const std::string address = judgment.address;
  auto done = [this, label, question] {
    if (Win32WebviewSlot* s = this->slot(label)) std::erase(s->questions, question);
  };
  BarContent bar;
  bar.kind = BarKind::Question;
  bar.text = schemes::Texts::question(siteOf(slot.committed), shown, *application);
  bar.inputDelay = kQuestionInputDelay;
  BarButton cancel;
  cancel.label = schemes::Texts::kCancel;
  cancel.notNow = true;
  cancel.pressed = done;
  BarButton open;
  open.label = schemes::Texts::kOpen;
  open.grants = true;
  open.pressed = [this, owner, address, shown, done] {
    done();
    if (handOver(owner, address) || !bars_) return;
    BarContent failed;
    failed.kind = BarKind::Failure;
    failed.text = schemes::Texts::noApplication(shown);
    failed.closable = true;
    bars_->show(std::move(failed));
  };
  bar.buttons = {std::move(open), std::move(cancel)};
  question->bar = bars_->show(std::move(bar));
  slot.schemeQuestion = question;
  slot.questions.push_back(std::move(question));
}

}  // namespace orvela::host::win32
