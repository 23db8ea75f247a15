// What pages ask the user for on WebView2 (PermissionRequested): the answers kept in
// permissions.json in the profile folder settle a request at once; any other waits on its
// deferral for our question bar, and what is not answered is refused.

#include "host/core/permissions.h"

#include "host/win32/data_folder.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/strings.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

using namespace webview2;

namespace {

constexpr const char* kPermissionsFile = "permissions.json";

PermissionKind kindOf(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::Microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::Camera;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return PermissionKind::Geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::Notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return PermissionKind::Clipboard;
    default:
      // Asked every time, never kept.
      return PermissionKind::Other;
  }
}

// permissions.json is the one memory of answers: a runtime that kept them in its profile would
// settle later requests itself, and an answer forgotten in our list would still hold there.
void keepOutOfProfile(ICoreWebView2PermissionRequestedEventArgs* args) {
  if (auto third = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args)
                       .query<ICoreWebView2PermissionRequestedEventArgs3>()) {
    third->put_SavesInProfile(FALSE);
  }
}

COREWEBVIEW2_PERMISSION_STATE stateOf(PermissionAnswer answer) {
  return answer == PermissionAnswer::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                           : COREWEBVIEW2_PERMISSION_STATE_DENY;
}

}  // namespace

PermissionStore& Win32Backend::permissions() {
  if (!permissions_) {
    std::string path;
    if (auto folder = userDataFolderPath(app_->context().config.identifier)) {
      // Made with the profile; until then the answers are this run's only.
      path = toUtf8(*folder) + "\\" + kPermissionsFile;
    }
    permissions_ = std::make_unique<PermissionStore>(PermissionStore::load(path));
  }
  return *permissions_;
}

void Win32Window::permissionRequested(Win32WebviewSlot& slot,
                                      ICoreWebView2PermissionRequestedEventArgs* args) {
  keepOutOfProfile(args);
  COREWEBVIEW2_PERMISSION_KIND engineKind{};
  args->get_PermissionKind(&engineKind);
  CoTaskString uri;
  args->get_Uri(uri.put());
  PermissionRequest request;
  request.kind = kindOf(engineKind);
  // Answers belong to the top-level page's site, whatever frame asks.
  request.address = slot.committed.empty() ? uri.utf8() : slot.committed;
  if (auto answer = backend_.permissions().settled(request)) {
    args->put_State(stateOf(*answer));
    return;
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  if (!bars_ || FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    return;
  }
  auto question = std::make_shared<Win32WebviewSlot::Question>();
  question->args = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args);
  question->deferral = std::move(deferral);
  const std::string label = slot.label();
  auto answer = [this, label, request, question](PermissionAnswer given) {
    if (!question->deferral) return;
    // A file that cannot be written leaves the answer for this request only.
    (void)backend_.permissions().remember(request, given);
    question->settle(stateOf(given));
    if (Win32WebviewSlot* s = this->slot(label)) std::erase(s->questions, question);
  };
  BarContent bar;
  bar.kind = BarKind::Question;
  bar.text = promptText(request);
  bar.inputDelay = kQuestionInputDelay;
  BarButton block;
  block.label = kBlockLabel;
  block.pressed = [answer] { answer(PermissionAnswer::Block); };
  BarButton allow;
  allow.label = kAllowLabel;
  allow.grants = true;
  allow.pressed = [answer] { answer(PermissionAnswer::Allow); };
  bar.buttons = {std::move(block), std::move(allow)};
  question->bar = bars_->show(std::move(bar));
  slot.questions.push_back(std::move(question));
}

void Win32WebviewSlot::Question::settle(COREWEBVIEW2_PERMISSION_STATE state) {
  auto a = std::move(args);
  auto d = std::move(deferral);
  if (a) a->put_State(state);
  if (d) d->Complete();
}

void Win32Window::dropQuestions(Win32WebviewSlot& slot) {
  // Nothing is granted without an answer.
  auto questions = std::move(slot.questions);
  slot.questions.clear();
  for (auto& q : questions) {
    if (q->cancel) {
      auto cancel = q->cancel;
      cancel();
    }
    q->settle(COREWEBVIEW2_PERMISSION_STATE_DENY);
    if (bars_) bars_->remove(q->bar);
  }
}

}  // namespace orvela::host::win32
