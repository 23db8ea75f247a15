#include "host/win32/described_entry.h"

#include <oleacc.h>

#include <atomic>
#include <string>

#include "host/win32/system_functions.h"

namespace orvela::host::win32 {

namespace {

constexpr wchar_t kDescriber[] = L"OrvelaDescribedBy";
constexpr wchar_t kProcedure[] = L"OrvelaDescribedProcedure";

// IAccessible's id, ours: oleacc is looked up at run time, not linked.
constexpr GUID kAccessible{
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

using CreateStd = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using FromObject = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

bool isSelf(const VARIANT& child) {
  return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's object for the edit, with the description added; everything else is its own.
class Described final : public IAccessible {
 public:
  Described(IAccessible* inner, HWND describer) : inner_(inner), describer_(describer) {}
  Described(const Described&) = delete;
  Described& operator=(const Described&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) ||
        IsEqualGUID(iid, kAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    // IOleWindow, IEnumVARIANT and the like: the system object's own.
    return inner_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return inner_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return inner_->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* badArgument) override {
    return inner_->Invoke(id, iid, locale, flags, params, result, exception, badArgument);
  }

  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (!description) return E_POINTER;
    if (!isSelf(child)) return inner_->get_accDescription(child, description);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(describer_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(describer_, text.data(), static_cast<int>(text.size()))));
    if (text.empty()) return inner_->get_accDescription(child, description);
    *description = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *description ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return inner_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    return inner_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return inner_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return inner_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return inner_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return inner_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return inner_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return inner_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return inner_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return inner_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return inner_->get_accFocus(focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return inner_->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return inner_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return inner_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    return inner_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return inner_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return inner_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return inner_->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return inner_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(child, value);
  }

 private:
  ~Described() { inner_->Release(); }

  IAccessible* inner_;  // owned: released with this object
  HWND describer_;
  std::atomic<ULONG> references_{1};
};

LRESULT answer(HWND edit, WPARAM flags) {
  static const auto create = lookUp<CreateStd>(L"oleacc.dll", "CreateStdAccessibleObject");
  static const auto result = lookUp<FromObject>(L"oleacc.dll", "LresultFromObject");
  auto describer = static_cast<HWND>(GetPropW(edit, kDescriber));
  if (!create || !result || !describer) return 0;
  IAccessible* inner = nullptr;
  if (FAILED(create(edit, OBJID_CLIENT, kAccessible, reinterpret_cast<void**>(&inner))) || !inner)
    return 0;
  auto* described = new Described(inner, describer);
  const LRESULT answered = result(kAccessible, flags, static_cast<IAccessible*>(described));
  described->Release();  // the answer holds its own reference
  return answered > 0 ? answered : 0;
}

LRESULT CALLBACK procedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(edit, kProcedure));
  if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
    if (LRESULT answered = answer(edit, wParam)) return answered;
  } else if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(edit, kProcedure);
    RemovePropW(edit, kDescriber);
  }
  return CallWindowProcW(previous, edit, message, wParam, lParam);
}

}  // namespace

void describeBy(HWND edit, HWND describer) {
  if (!edit || !describer) return;
  SetPropW(edit, kDescriber, describer);
  if (GetPropW(edit, kProcedure)) return;
  const LONG_PTR previous =
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
  SetPropW(edit, kProcedure, reinterpret_cast<HANDLE>(previous));
}

void descriptionChanged(HWND edit) {
  if (edit) NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, edit, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace orvela::host::win32
