// The core's side of a window: per web view, whether it is ready, what waits for it, and the
// document it shows; the bridge's entry for texts that pages post.

#include <algorithm>

#include "host/core/backend.h"
#include "host/core/bridge_call.h"
#include "host/core/commands_support.h"
#include "host/core/page_bridge.h"

namespace orvela::host::detail {

WindowCore::Channel* WindowCore::channel(std::string_view webview) {
  for (auto& c : channels_)
    if (c.label == webview) return &c;
  return nullptr;
}

const WindowCore::Channel* WindowCore::channel(std::string_view webview) const {
  for (const auto& c : channels_)
    if (c.label == webview) return &c;
  return nullptr;
}

std::vector<std::string> WindowCore::webviewLabels() const {
  std::vector<std::string> out;
  for (const auto& c : channels_) out.push_back(c.label);
  return out;
}

bool WindowCore::hasWebview(std::string_view webview) const {
  return channel(webview) != nullptr;
}

bool WindowCore::isReady(std::string_view webview) const {
  const Channel* c = channel(webview);
  return c && c->ready;
}

std::string WindowCore::committedUrl(std::string_view webview) const {
  const Channel* c = channel(webview);
  return c ? c->committedUrl : std::string();
}

bool WindowCore::mayOpen(std::string_view webview, std::string_view url, bool redirect) const {
  const Channel* c = channel(webview);
  if (!c) return !bridge::hasLocalScheme(url);
  return bridge::mayOpen(c->committedUrl, c->hostNavigating, url, redirect);
}

void WindowCore::enqueue(std::string_view webview, Queued item) {
  Channel* c = channel(webview);
  if (!c) return;
  c->queue.push_back(std::move(item));
  flush(*c);
}

void WindowCore::flush(Channel& c) {
  if (!c.ready || c.awaitingCommit) return;
  // Taken out first: the transport may report back (a commit, a removal) while it runs.
  const std::string label = c.label;
  while (Channel* current = channel(label)) {
    if (current->queue.empty() || current->awaitingCommit) return;
    Queued item = std::move(current->queue.front());
    current->queue.erase(current->queue.begin());
    switch (item.kind) {
      case Queued::Kind::Navigate:
        // Scripts and texts queued behind a navigation are meant for the page it opens.
        if (!current->queue.empty()) current->awaitingCommit = true;
        current->hostNavigating = bridge::hasLocalScheme(item.text);
        loadUrl(label, item.text);
        break;
      case Queued::Kind::Script:
        evaluateScript(label, item.text);
        break;
      case Queued::Kind::Text:
        postText(label, item.text);
        break;
    }
  }
}

void WindowCore::navigate(std::string_view webview, std::string url) {
  enqueue(webview, {Queued::Kind::Navigate, std::move(url)});
}

void WindowCore::runScript(std::string_view webview, std::string script) {
  enqueue(webview, {Queued::Kind::Script, std::move(script)});
}

void WindowCore::sendToPage(std::string_view webview, std::string text) {
  enqueue(webview, {Queued::Kind::Text, std::move(text)});
}

void WindowCore::webviewAdded(std::string webview) {
  if (channel(webview)) return;
  Channel c;
  c.label = std::move(webview);
  channels_.push_back(std::move(c));
}

void WindowCore::webviewReady(std::string_view webview) {
  Channel* c = channel(webview);
  if (!c || c->ready) return;
  c->ready = true;
  flush(*c);
}

void WindowCore::webviewFailed(std::string_view webview, Error error) {
  Channel* c = channel(webview);
  if (!c) return;
  const bool first = !channels_.empty() && &channels_.front() == c;
  webviewRemoved(webview);
  if (first && madeAtStart_) app_.failStart(std::move(error));
  if (channels_.empty() && isOpen()) closeWindow();
}

void WindowCore::webviewRemoved(std::string_view webview) {
  auto it = std::find_if(channels_.begin(), channels_.end(),
                         [&](const Channel& c) { return c.label == webview; });
  if (it == channels_.end()) return;
  const std::string label = it->label;
  channels_.erase(it);
  commands::pageGone(app_, label);
}

void WindowCore::pageCommitted(std::string_view webview, std::string url) {
  Channel* c = channel(webview);
  if (!c) return;
  c->committedUrl = std::move(url);
  // Whatever the host's navigation was, it is over: it committed, or another load replaced it.
  c->hostNavigating = false;
  // The listeners belonged to the document that is gone.
  commands::pageGone(app_, webview);
  c = channel(webview);
  if (c && c->awaitingCommit) {
    c->awaitingCommit = false;
    flush(*c);
  }
}

void WindowCore::answer(std::string_view webview, std::string_view id,
                        const Result<nlohmann::json>& result) {
  if (isOpen() && hasWebview(webview)) sendToPage(webview, bridge::replyMessage(id, result));
}

void WindowCore::pageMessageTooLarge(std::string_view webview, std::string_view head) {
  auto envelope = bridge::parseEnvelope(head);
  if (!envelope) return;
  answer(webview, envelope->id, Error{tooLargeRefusal()});
}

void WindowCore::pageMessage(std::string_view webview, const PageSender& sender,
                             std::string_view text) {
  auto envelope = bridge::parseEnvelope(text);
  // Without a call id there is no one to answer; only a poster that bypasses the page script
  // sends such a text.
  if (!envelope) return;
  const std::string label(webview);
  const std::string id(envelope->id);
  // Held while the command runs, whatever it closes.
  std::shared_ptr<WindowCore> self = app_.sharedWindow(this);
  if (!self) return;
  Result<nlohmann::json> result = Error{"the window is closed"};
  if (isOpen() && hasWebview(label)) {
    BridgeOrigin origin;
    origin.window = self;
    origin.webviewLabel = label;
    origin.url = committedUrl(label);
    origin.sender = sender;
    origin.local = bridge::callerIsLocal(origin.url, sender);
    result = handleBridgeMessage(App(app_.shared_from_this()), envelope->message, origin);
  }
  // The command may have closed the web view: then the answer has no page to go to.
  answer(label, id, result);
}

}  // namespace orvela::host::detail
