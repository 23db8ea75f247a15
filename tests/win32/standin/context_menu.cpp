// The page's context menu (ICoreWebView2_11's ContextMenuRequested) and the host's own items
// (ICoreWebView2Environment9::CreateContextMenuItem), as the runtime's definition describes
// them: the runtime's items in a collection the host may change ("can add items to or remove
// items from WebView context menu"); the host's items have IsEnabled TRUE and a command id
// unique among live custom items; CustomItemSelected "will only be raised for end developer
// created context menu items", once the user chose one; at most 1000 live custom items
// (ERROR_NOT_ENOUGH_QUOTA past that). Steps: `context-menu` (the user asks for the menu on the
// page; the menu shown is logged as `context-menu`), `choose-menu-item <label>` (the user
// chooses an item of the menu shown; `menu-item-chosen`).

#include "tests/win32/standin/standin.h"

namespace orvela::standin {

namespace {

HRESULT onMenuThread(const char* method) {
  if (Dispatcher::get().onThread()) return S_OK;
  misuse("wrong thread", method);
  return RPC_E_WRONG_THREAD;
}

int& liveCustomItems() {
  static int live = 0;
  return live;
}

class MenuItem final : public ComObject<ICoreWebView2ContextMenuItem> {
 public:
  MenuItem(std::wstring label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind, std::wstring name,
           bool custom)
      : label_(std::move(label)), kind_(kind), name_(std::move(name)), custom_(custom) {
    if (custom_) ++liveCustomItems();
  }
  ~MenuItem() override {
    if (custom_) --liveCustomItems();
  }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItem::get_Label"); FAILED(hr)) return hr;
    return copyToCoTask(label_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItem::get_Kind"); FAILED(hr)) return hr;
    if (!value) return E_POINTER;
    *value = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler* handler,
                         EventRegistrationToken* token) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItem::add_CustomItemSelected");
        FAILED(hr))
      return hr;
    return selected_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItem::remove_CustomItemSelected");
        FAILED(hr))
      return hr;
    return selected_.remove(token);
  }

  const std::wstring& label() const { return label_; }
  const std::wstring& name() const { return name_; }
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind() const { return kind_; }
  bool custom() const { return custom_; }
  void chosen() {
    for (auto& h : selected_.snapshot())
      h->Invoke(static_cast<ICoreWebView2ContextMenuItem*>(this), nullptr);
  }
  // The menu went: the runtime lets go of the host's handlers with the items it showed.
  void dropHandlers() { selected_.clear(); }

 private:
  Counted counted_{Kind::ContextMenu};
  std::wstring label_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  std::wstring name_;
  bool custom_;
  EventList<ICoreWebView2CustomItemSelectedEventHandler> selected_;
};

// The stand-in's own items are its objects; what a host inserts must be one of them too.
MenuItem* ours(ICoreWebView2ContextMenuItem* item) {
  return dynamic_cast<MenuItem*>(item);
}

class MenuItems final : public ComObject<ICoreWebView2ContextMenuItemCollection> {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItemCollection::get_Count"); FAILED(hr))
      return hr;
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** value) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItemCollection::GetValueAtIndex");
        FAILED(hr))
      return hr;
    if (!value) return E_POINTER;
    *value = nullptr;
    if (index >= items_.size()) return E_INVALIDARG;
    return ComPtr<ICoreWebView2ContextMenuItem>(items_[index]).copyTo(value);
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItemCollection::RemoveValueAtIndex");
        FAILED(hr))
      return hr;
    if (index >= items_.size()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* value) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuItemCollection::InsertValueAtIndex");
        FAILED(hr))
      return hr;
    MenuItem* item = ours(value);
    if (!item || index > items_.size()) return E_INVALIDARG;
    items_.insert(items_.begin() + index, ComPtr<MenuItem>::share(item));
    return S_OK;
  }

  std::vector<ComPtr<MenuItem>> items_;

 private:
  Counted counted_{Kind::ContextMenu};
};

class MenuArgs final : public ComObject<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  explicit MenuArgs(ComPtr<MenuItems> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    if (HRESULT hr = onMenuThread("ICoreWebView2ContextMenuRequestedEventArgs::get_MenuItems");
        FAILED(hr))
      return hr;
    return ComPtr<ICoreWebView2ContextMenuItemCollection>(items_).copyTo(value);
  }

 private:
  Counted counted_{Kind::ContextMenu};
  ComPtr<MenuItems> items_;
};

// The menu on screen, until an item is chosen.
ComPtr<MenuItems>& shownMenu() {
  static ComPtr<MenuItems> menu;
  return menu;
}

void closeMenu() {
  if (auto& menu = shownMenu()) {
    for (auto& item : menu->items_) item->dropHandlers();
    menu = nullptr;
  }
}

// The runtime's own items for a page without a selection, link or image.
ComPtr<MenuItems> runtimeMenu() {
  auto items = makeObject<MenuItems>();
  if (!items) return items;
  const std::pair<const wchar_t*, const wchar_t*> own[] = {{L"back", L"Voltar"},
                                                           {L"forward", L"Avançar"},
                                                           {L"reload", L"Recarregar"},
                                                           {L"saveAs", L"Salvar como"},
                                                           {L"print", L"Imprimir"},
                                                           {L"other", L""},
                                                           {L"inspectElement", L"Inspecionar"}};
  for (const auto& [name, label] : own) {
    const auto kind = *label ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND
                             : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    if (auto item = makeObject<MenuItem>(label, kind, name, false)) items->items_.push_back(item);
  }
  return items;
}

}  // namespace

HRESULT makeContextMenuItem(LPCWSTR label, IStream* icon, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                            ICoreWebView2ContextMenuItem** value) {
  (void)icon;
  if (HRESULT hr = onMenuThread("ICoreWebView2Environment9::CreateContextMenuItem"); FAILED(hr))
    return hr;
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!label || kind < COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND ||
      kind > COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU)
    return E_INVALIDARG;
  if (liveCustomItems() >= 1000) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA);
  auto item = makeObject<MenuItem>(label, kind, L"custom", true);
  if (!item) return E_OUTOFMEMORY;
  Record("context-menu-item-created").add("label", label).add("kind", kind).write();
  *value = item.detach();
  return S_OK;
}

std::optional<bool> contextMenuStep(const std::wstring& verb, const std::wstring& args) {
  if (verb == L"context-menu") {
    WebView* view = currentWebView();
    if (!view) return true;
    closeMenu();
    auto items = runtimeMenu();
    auto menuArgs = makeObject<MenuArgs>(items);
    if (!items || !menuArgs) return true;
    // Raised from the loop, as the user's right click is; the menu shows once the host's
    // handlers ran.
    Dispatcher::get().post(view, [view, items, menuArgs] {
      const bool raised = raiseContextMenuRequested(
          view, static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(menuArgs.get()));
      std::string list = "[";
      for (const auto& item : items->items_) {
        if (list.size() > 1) list += ",";
        list += "{\"label\":" + json(item->label()) + ",\"name\":" + json(item->name()) +
                ",\"kind\":" + std::to_string(item->kind()) +
                ",\"custom\":" + (item->custom() ? "true" : "false") + "}";
      }
      Record("context-menu").flag("raised", raised).raw("items", list + "]").write();
      shownMenu() = items;
    });
    return true;
  }
  if (verb == L"choose-menu-item") {
    ComPtr<MenuItems> menu = shownMenu();
    ComPtr<MenuItem> chosen;
    if (menu) {
      for (const auto& item : menu->items_)
        if (item->label() == args && item->kind() == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND)
          chosen = item;
    }
    Record("menu-item-chosen").add("label", args).flag("found", !!chosen).write();
    if (!chosen) return true;
    // The menu closes, then the host hears of its item.
    Dispatcher::get().post(nullptr, [chosen] {
      const bool custom = chosen->custom();
      if (custom) chosen->chosen();
      closeMenu();
    });
    return true;
  }
  return std::nullopt;
}

void dropContextMenu() {
  closeMenu();
}

}  // namespace orvela::standin
