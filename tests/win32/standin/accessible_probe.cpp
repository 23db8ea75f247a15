// What assistive technology reads of the host's focused control, through MSAA (oleacc) from
// inside the host's process: its name, role and description as a screen reader asks for them.
// Step `record-accessible` logs `accessible` (name, role, description, class). Wine's oleacc
// answers for the standard controls (a label before an edit names it); it has no UI Automation.

#include <oleacc.h>

#include "tests/win32/standin/standin.h"

namespace orvela::standin {

namespace {

// IAccessible's id, ours: the import libraries both define IID_IAccessible.
constexpr GUID kAccessible{
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::wstring text(BSTR value) {
  std::wstring out = value ? std::wstring(value, SysStringLen(value)) : std::wstring();
  SysFreeString(value);
  return out;
}

void recordAccessible() {
  HWND focus = GetFocus();
  wchar_t klass[64] = L"";
  if (focus) GetClassNameW(focus, klass, 64);
  IAccessible* accessible = nullptr;
  Record record("accessible");
  record.add("class", klass);
  if (!focus ||
      FAILED(AccessibleObjectFromWindow(focus, static_cast<DWORD>(OBJID_CLIENT), kAccessible,
                                        reinterpret_cast<void**>(&accessible))) ||
      !accessible) {
    record.flag("found", false).write();
    return;
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr, description = nullptr;
  VARIANT role{};
  const HRESULT named = accessible->get_accName(self, &name);
  accessible->get_accDescription(self, &description);
  accessible->get_accRole(self, &role);
  record.flag("found", true)
      .add("name", named == S_OK ? text(name) : (SysFreeString(name), std::wstring()))
      .add("description", text(description))
      .add("role", role.vt == VT_I4 ? static_cast<long long>(role.lVal) : -1LL)
      .write();
  VariantClear(&role);
  accessible->Release();
}

}  // namespace

std::optional<bool> accessibleStep(const std::wstring& verb) {
  if (verb != L"record-accessible") return std::nullopt;
  recordAccessible();
  return true;
}

}  // namespace orvela::standin
