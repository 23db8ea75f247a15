// "Permissões deste site…" on WebView2: our entry at the end of the runtime's context menu
// (ICoreWebView2_11's ContextMenuRequested, the item made by ICoreWebView2Environment9), and the
// answers kept for the page's site shown in bars of the window, each with "Esquecer", which
// forgets it through the core (permissions.json, written as every answer is). A runtime without
// those interfaces keeps its menu as it is.

#include <cstdio>

#include "host/core/bars.h"
#include "host/win32/utf16.h"
#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/hresult.h"
#include "host/win32/win32_backend.h"

namespace orvela::host::win32 {

using namespace webview2;

Status Win32Window::offerSitePermissions(Win32WebviewSlot& slot) {
  auto view = ComPtr<ICoreWebView2>::share(slot.core()).query<ICoreWebView2_11>();
  if (!view) return {};
  WindowRef ref = windowRef();
  const std::string label = slot.label();
  auto onMenu = makeCallback<ICoreWebView2ContextMenuRequestedEventHandler>(
      [ref, label](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
        Win32Window* w = ref.get();
        Win32WebviewSlot* s = w ? w->slot(label) : nullptr;
        if (s && args) w->addSitePermissionsItem(*s, args);
        return S_OK;
      });
  if (!onMenu) return Error{"out of memory"};
  EventRegistrationToken token;
  if (HRESULT hr = view->add_ContextMenuRequested(onMenu.get(), &token); FAILED(hr))
    return hresultError("the WebView2 web view refused its context menu event", hr);
  return {};
}

void Win32Window::addSitePermissionsItem(Win32WebviewSlot& slot,
                                         ICoreWebView2ContextMenuRequestedEventArgs* args) {
  // The site of the document shown, as on Linux; pages without one have no answers to show.
  const std::string address = slot.committed;
  if (!hasSitePermissions(address)) return;
  auto environment = ComPtr<ICoreWebView2Environment>::share(backend_.environment())
                         .query<ICoreWebView2Environment9>();
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (!environment || FAILED(args->get_MenuItems(items.put())) || !items) return;
  ComPtr<ICoreWebView2ContextMenuItem> separator, entry;
  if (FAILED(environment->CreateContextMenuItem(toUtf16(kSitePermissionsLabel).c_str(), nullptr,
                                                COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND,
                                                entry.put())) ||
      !entry)
    return;
  WindowRef ref = windowRef();
  auto chosen = makeCallback<ICoreWebView2CustomItemSelectedEventHandler>(
      [ref, address](ICoreWebView2ContextMenuItem*, IUnknown*) -> HRESULT {
        if (Win32Window* w = ref.get()) w->showSitePermissions(address);
        return S_OK;
      });
  EventRegistrationToken token;
  if (!chosen || FAILED(entry->add_CustomItemSelected(chosen.get(), &token))) return;
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return;
  // Last in the menu, after a line.
  if (count > 0 &&
      SUCCEEDED(environment->CreateContextMenuItem(
          L"", nullptr, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR, separator.put())) &&
      separator && SUCCEEDED(items->InsertValueAtIndex(count, separator.get())))
    ++count;
  items->InsertValueAtIndex(count, entry.get());
}

void Win32Window::showSitePermissions(const std::string& address) {
  if (!bars_) return;
  // Shown once: choosing the entry again starts from what the file holds now.
  for (BarStack::Id id : sitePermissionBars_) bars_->remove(id);
  sitePermissionBars_.clear();
  const std::string title = sitePermissionsTitle(address);
  const auto answers = backend_.permissions().answersFor(address);
  if (answers.empty()) {
    BarContent bar;
    bar.kind = BarKind::Information;
    bar.text = title + " — " + kNoKeptAnswers;
    bar.closable = true;
    sitePermissionBars_.push_back(bars_->show(std::move(bar)));
  }
  WindowRef ref = windowRef();
  for (const KeptAnswer& kept : answers) {
    BarContent bar;
    bar.kind = BarKind::Information;
    bar.text = title + " — " + keptAnswerText(kept);
    bar.closable = true;
    BarButton forget;
    forget.label = kForgetLabel;
    forget.pressed = [ref, address, key = kept.key] {
      Win32Window* w = ref.get();
      if (!w) return;
      if (auto done = w->backend_.permissions().forget(address, key); !done) {
        std::fprintf(stderr, "orvela: %s\n", done.error().message.c_str());
        if (!w->bars_) return;
        BarContent failed;
        failed.kind = BarKind::Failure;
        failed.text = bars::Texts::actionFailed("esquecer a resposta");
        failed.closable = true;
        w->bars_->show(std::move(failed));
      }
    };
    bar.buttons.push_back(std::move(forget));
    sitePermissionBars_.push_back(bars_->show(std::move(bar)));
  }
  // The user asked for them: the keyboard goes there.
  bars_->focusBars(true);
}

}  // namespace orvela::host::win32
