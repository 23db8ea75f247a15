// Downloads on WebView2 (DownloadStarting): the core's ask-first rule (WebView2 tells neither
// the frame nor the gesture, so every download is asked about), the downloads folder
// (FOLDERID_Downloads), the engine writing into a private staging folder there, the finished
// file moved to a free name without replacing anything, and progress, completion and failure in
// our bars; the runtime's own download UI stays hidden (Handled).

#include "host/win32/win32_backend.h"

#include <shellapi.h>
#include <shlobj.h>

#include "host/core/download_files.h"
#include "host/core/downloads.h"
#include "host/core/permissions.h"
#include "host/win32/open_outside.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/strings.h"

namespace orvela::host::win32 {

using namespace webview2;
namespace dl = downloads;

namespace {

// Gives the folder as UTF-8, or nothing when the shell can't name it. The string comes from the
// COM allocator and is the caller's to free whether or not the call succeeded; CoTaskMemFree takes
// null, so one call covers both ends.
std::optional<std::string> knownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::string> out;
  if (SUCCEEDED(hr) && path) out = toUtf8(path);
  CoTaskMemFree(path);
  return out;
}

// Either separator counts, so "C:\a/b.txt" gives "b.txt". A path without one comes back whole, and
// one that ends in a separator gives an empty string.
std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// What one accepted download needs until it ends. It is shared: the slot's list, both event
// handlers and the bar's cancel button hold it, so it outlives startDownload(). The tokens are
// kept because downloadEnded() needs them to take the handlers off again.
struct Win32WebviewSlot::Download {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  std::optional<dl::Staging> staging;
  std::string name;
  std::string folder;
  std::string source;  // the address it came from: its zone's, for "Abrir"
  BarStack::Id bar = 0;
  EventRegistrationToken bytesToken{}, stateToken{};
};

// Asks before anything is written. The event is held open with a deferral while the question bar
// stands, and settle() below ends it, either through startDownload() or by cancelling.
void Win32Window::downloadStarting(Win32WebviewSlot& slot,
                                   ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  args->get_DownloadOperation(operation.put());
  CoTaskString suggested;
  args->get_ResultFilePath(suggested.put());
  CoTaskString uri;
  if (operation) operation->get_Uri(uri.put());
  // The runtime's own bubble and shelf never show: the bars are ours.
  args->put_Handled(TRUE);
  // The runtime suggests a whole path. Only its last component is used, and that is cleaned first
  // because a site can choose the name; the folder is picked separately.
  std::string name = dl::sanitiseFileName(lastComponent(suggested.utf8()));
  auto folder = dl::chooseFolder(knownFolder(FOLDERID_Downloads),
                                 knownFolder(FOLDERID_Profile).value_or(std::string()));
  ComPtr<ICoreWebView2Deferral> deferral;
  // Nothing is pending on these paths, so setting Cancel is enough: the event ends when this
  // handler returns.
  if (!operation || !folder || !bars_ || FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    args->put_Cancel(TRUE);
    return;
  }
  // The deferral has been taken by now, so it must be completed as well as cancelled, or the
  // engine would go on waiting for an answer.
  if (slot.downloadQuestions >= dl::kMaxPendingQuestions) {
    args->put_Cancel(TRUE);
    deferral->Complete();
    return;
  }
  // Goes up once for each question put and comes down in settle(), which keeps the limit above
  // right.
  ++slot.downloadQuestions;
  // The question keeps the event's arguments and deferral alive past this handler. settle() holds
  // it only weakly: the question stores settle() in its own cancel member, and a strong pointer
  // there would make it own itself.
  auto held = std::make_shared<Win32WebviewSlot::Question>();
  held->downloadArgs = ComPtr<ICoreWebView2DownloadStartingEventArgs>::share(args);
  held->deferral = std::move(deferral);
  const std::string label = slot.label();
  const std::string chosen = *folder;
  std::weak_ptr<Win32WebviewSlot::Question> weak = held;
  // The one way out of a question, for both buttons and for cancel. It moves the arguments and the
  // deferral out and drops the question from the slot, so a later call finds nothing left to lock
  // and returns.
  auto settle = [this, label, weak, operation, name, chosen](bool allowed) {
    auto held = weak.lock();
    if (!held) return;
    auto a = std::move(held->downloadArgs);
    auto d = std::move(held->deferral);
    // The slot is looked up by its label, not kept by reference, since it may be gone by the time
    // the user answers. The explicit this-> is needed because the parameter named slot hides the
    // member function.
    Win32WebviewSlot* s = this->slot(label);
    if (s) {
      --s->downloadQuestions;
      std::erase(s->questions, held);
    }
    if (!a || !d) return;
    // Permission for a slot that no longer exists counts as a refusal. When startDownload() fails
    // it has already told the user, so only the cancel is left to do.
    if (allowed && s) {
      if (!startDownload(*s, a.get(), operation, name, chosen)) a->put_Cancel(TRUE);
    } else {
      a->put_Cancel(TRUE);
    }
    // Last on purpose: the engine acts on Cancel and ResultFilePath once the deferral completes,
    // so both must be settled before this.
    d->Complete();
  };
  BarContent bar;
  bar.kind = BarKind::Question;
  bar.text = dl::Texts::question(name, siteName(slot.committed));
  bar.inputDelay = kQuestionInputDelay;
  BarButton refuse;
  refuse.label = dl::Texts::kRefuse;
  refuse.pressed = [settle] { settle(false); };
  BarButton allow;
  allow.label = dl::Texts::kAllow;
  allow.grants = true;
  allow.pressed = [settle] { settle(true); };
  bar.buttons = {std::move(refuse), std::move(allow)};
  held->bar = bars_->show(std::move(bar));
  // Ends the question as a refusal without a button press, through the same path, so the count and
  // the deferral are dealt with too.
  held->cancel = [settle] { settle(false); };
  // From here the slot's list is the owner. Without this the question would die at the end of the
  // function and the weak pointer in settle() would never lock.
  slot.questions.push_back(std::move(held));
}

// Must run while the event is still deferred, because it sets the path the engine writes to. False
// means a failure bar is up and the caller has to cancel.
bool Win32Window::startDownload(Win32WebviewSlot& slot,
                                ICoreWebView2DownloadStartingEventArgs* args,
                                ComPtr<ICoreWebView2DownloadOperation> operation,
                                const std::string& name, const std::string& folder) {
  // Returns false itself, so an error path can report and leave in one statement.
  auto failed = [&](const std::string& reason) {
    BarContent bar;
    bar.kind = BarKind::Failure;
    bar.text = dl::Texts::failed(name, reason);
    bar.closable = true;
    bars_->show(std::move(bar));
    return false;
  };
  if (Status made = dl::ensureFolder(folder); !made) return failed(made.error().message);
  auto staging = dl::Staging::create(folder, name);
  if (!staging) return failed(staging.error().message);
  // The engine writes only inside the staging folder, never at a name the user has.
  if (FAILED(args->put_ResultFilePath(toUtf16(staging.value().file()).c_str())))
    return failed(dl::Texts::kReasonFolder);
  auto download = std::make_shared<Win32WebviewSlot::Download>();
  download->operation = operation;
  download->staging.emplace(std::move(staging).value());
  download->name = name;
  download->folder = folder;
  CoTaskString source;
  if (operation) operation->get_Uri(source.put());
  download->source = source.utf8();
  BarContent bar;
  bar.kind = BarKind::Progress;
  bar.text = dl::Texts::progress(name, 0, std::nullopt);
  BarButton cancel;
  cancel.label = dl::Texts::kCancel;
  // Pressing only asks the engine to cancel. The bar stays until the engine reports the new state
  // and downloadEnded() removes it.
  cancel.keepsBar = true;
  cancel.pressed = [download] { download->operation->Cancel(); };
  bar.buttons = {std::move(cancel)};
  download->bar = bars_->show(std::move(bar));
  // The handlers hold a WindowRef instead of this, because the engine can call them after the
  // window has gone; ref.get() is then null and they do nothing.
  WindowRef ref = windowRef();
  auto onBytes = makeCallback<ICoreWebView2BytesReceivedChangedEventHandler>(
      [ref, download](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
        // The total starts as unknown. Zero or a negative total is passed on as no total, so the
        // text never measures progress against it.
        INT64 received = 0, total = -1;
        sender->get_BytesReceived(&received);
        sender->get_TotalBytesToReceive(&total);
        Win32Window* w = ref.get();
        if (w && w->bars_)
          w->bars_->setText(
              download->bar,
              dl::Texts::progress(download->name, static_cast<std::uint64_t>(received),
                                  total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt));
        return S_OK;
      });
  auto onState = makeCallback<ICoreWebView2StateChangedEventHandler>(
      [ref, download](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
        COREWEBVIEW2_DOWNLOAD_STATE state{};
        sender->get_State(&state);
        // A change back to "in progress" ends nothing. The other states do, and everything but
        // COMPLETED is treated as a failure.
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
        Win32Window* w = ref.get();
        if (w) w->downloadEnded(*download, state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
        return S_OK;
      });
  if (!onBytes || !onState) return failed(dl::Texts::kReasonOther);
  operation->add_BytesReceivedChanged(onBytes.get(), &download->bytesToken);
  operation->add_StateChanged(onState.get(), &download->stateToken);
  slot.downloads.push_back(download);
  return true;
}

// Clears away the progress bar and the handlers first, then settles the staged file, and shows the
// result in a new bar the user can close.
void Win32Window::downloadEnded(Win32WebviewSlot::Download& download, bool completed) {
  if (bars_) bars_->remove(download.bar);
  download.operation->remove_BytesReceivedChanged(download.bytesToken);
  download.operation->remove_StateChanged(download.stateToken);
  BarContent bar;
  bar.closable = true;
  if (!completed || !download.staging) {
    if (download.staging) download.staging->discard();
    bar.kind = BarKind::Failure;
    bar.text = dl::Texts::failed(download.name, dl::Texts::kReasonNetwork);
  } else {
    const std::string folder = download.folder;
    // The free number is looked for only now, since names in the folder may have been taken while
    // the transfer ran. If none is found, commit() gets 0.
    auto number = dl::firstFreeNumber(
        download.name, [&](const std::string& n) { return dl::nameTaken(folder, n); });
    auto saved =
        dl::Staging(std::move(*download.staging)).commit(download.name, number.value_or(0));
    download.staging.reset();
    if (!saved) {
      bar.kind = BarKind::Failure;
      bar.text = dl::Texts::failed(download.name, saved.error().message);
    } else {
      // Built from the name commit() returned, which is the one on disk and may differ from
      // download.name when a number was needed.
      const std::string file = folder + "\\" + saved.value();
      bar.kind = BarKind::Completion;
      bar.text = dl::Texts::done(saved.value(), lastComponent(folder));
      // The buttons copy the window handle and the paths, because the bar stays up after the
      // download's record has been dropped below.
      HWND owner = hwnd();
      // "Abrir" only for a file that opening does not run (the type Windows has for it).
      if (mayOpenDownloaded(toUtf16(file), download.source)) {
        BarButton open;
        open.label = dl::Texts::kOpen;
        open.pressed = [owner, file] {
          ShellExecuteW(owner, L"open", toUtf16(file).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        };
        bar.buttons.push_back(std::move(open));
      }
      BarButton showFolder;
      showFolder.label = dl::Texts::kOpenFolder;
      showFolder.pressed = [owner, folder] {
        ShellExecuteW(owner, L"open", toUtf16(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      };
      bar.buttons.push_back(std::move(showFolder));
    }
  }
  if (bars_) bars_->show(std::move(bar));
  // The record doesn't say which slot holds it, so each slot is searched for this very object by
  // address.
  for (auto& s : slots_)
    std::erase_if(s->downloads, [&](const auto& d) { return d.get() == &download; });
}

}  // namespace orvela::host::win32
