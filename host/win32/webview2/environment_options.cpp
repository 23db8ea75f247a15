/*
 * Holds the settings the WebView2 runtime reads when an environment is created, as COM objects
 * with plain fields behind getters and setters. makeEnvironmentOptions turns each CustomScheme
 * into a registration object and gives the list to a new options object, which keeps its own
 * references. The array getters hand out CoTaskMem memory that the caller must free; the array
 * setters build a new list first and put it in place only when the whole input is valid. No lock
 * guards the fields.
 */
#include "host/win32/webview2/environment_options.h"

#include "host/win32/webview2/strings.h"

namespace orvela::webview2 {

namespace {

// Shared by the BOOL getters: a null out-pointer becomes E_POINTER here, so they need no check of
// their own.
HRESULT putBool(BOOL* out, BOOL value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// A null string sets the empty one.
std::wstring fromIn(LPCWSTR value) {
  return value ? std::wstring(value) : std::wstring();
}

}  // namespace

// ---- CustomSchemeRegistration ----

HRESULT CustomSchemeRegistration::get_SchemeName(LPWSTR* schemeName) {
  return copyToCoTask(scheme_, schemeName);
}

HRESULT CustomSchemeRegistration::get_TreatAsSecure(BOOL* treatAsSecure) {
  return putBool(treatAsSecure, secure_);
}

HRESULT CustomSchemeRegistration::put_TreatAsSecure(BOOL value) {
  // Any nonzero value is stored as TRUE, so a caller passing 5 reads back 1.
  secure_ = value ? TRUE : FALSE;
  return S_OK;
}

HRESULT CustomSchemeRegistration::GetAllowedOrigins(UINT32* allowedOriginsCount,
                                                    LPWSTR** allowedOrigins) {
  if (!allowedOriginsCount || !allowedOrigins) return E_POINTER;
  *allowedOriginsCount = 0;
  *allowedOrigins = nullptr;
  // An empty list is a success with count 0 and a null array, which leaves the caller nothing to
  // free.
  if (allowedOrigins_.empty()) return S_OK;
  auto* array = static_cast<LPWSTR*>(CoTaskMemAlloc(allowedOrigins_.size() * sizeof(LPWSTR)));
  if (!array) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < allowedOrigins_.size(); ++i) {
    array[i] = CoTaskString::copy(allowedOrigins_[i]).release();
    if (!array[i]) {
      // Entries 0 to i - 1 are already allocated, so a failure at i = 2 frees strings 0 and 1,
      // then the array. The out-parameters still hold 0 and null.
      for (std::size_t k = 0; k < i; ++k) CoTaskMemFree(array[k]);
      CoTaskMemFree(array);
      return E_OUTOFMEMORY;
    }
  }
  *allowedOriginsCount = static_cast<UINT32>(allowedOrigins_.size());
  *allowedOrigins = array;
  return S_OK;
}

HRESULT CustomSchemeRegistration::SetAllowedOrigins(UINT32 allowedOriginsCount,
                                                    LPCWSTR* allowedOrigins) {
  // A null array is accepted with count 0, which clears the list.
  if (allowedOriginsCount && !allowedOrigins) return E_INVALIDARG;
  std::vector<std::wstring> origins;
  origins.reserve(allowedOriginsCount);
  for (UINT32 i = 0; i < allowedOriginsCount; ++i) {
    // Returning here leaves allowedOrigins_ as it was, because only the local list has been
    // filled.
    if (!allowedOrigins[i]) return E_INVALIDARG;
    origins.emplace_back(allowedOrigins[i]);
  }
  allowedOrigins_ = std::move(origins);
  return S_OK;
}

HRESULT CustomSchemeRegistration::get_HasAuthorityComponent(BOOL* hasAuthorityComponent) {
  return putBool(hasAuthorityComponent, authority_);
}

HRESULT CustomSchemeRegistration::put_HasAuthorityComponent(BOOL hasAuthorityComponent) {
  authority_ = hasAuthorityComponent ? TRUE : FALSE;
  return S_OK;
}

// ---- EnvironmentOptions ----

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return copyToCoTask(arguments_, value);
}

HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  arguments_ = fromIn(value);
  return S_OK;
}

HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
  return copyToCoTask(language_, value);
}

HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  language_ = fromIn(value);
  return S_OK;
}

HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return copyToCoTask(targetVersion_, value);
}

HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  targetVersion_ = fromIn(value);
  return S_OK;
}

HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  return putBool(allow, singleSignOn_);
}

HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  singleSignOn_ = allow ? TRUE : FALSE;
  return S_OK;
}

HRESULT EnvironmentOptions::GetCustomSchemeRegistrations(
    UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) {
  if (!count || !schemeRegistrations) return E_POINTER;
  *count = 0;
  *schemeRegistrations = nullptr;
  if (schemes_.empty()) return S_OK;
  auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
      CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
  if (!array) return E_OUTOFMEMORY;
  // The array is raw memory, which suits copyTo: it overwrites a slot without releasing what was
  // there, and adds a reference for the caller to release. It fails only on a null slot address,
  // which cannot occur here, so its result is not checked.
  for (std::size_t i = 0; i < schemes_.size(); ++i) schemes_[i].copyTo(&array[i]);
  *count = static_cast<UINT32>(schemes_.size());
  *schemeRegistrations = array;
  return S_OK;
}

HRESULT EnvironmentOptions::SetCustomSchemeRegistrations(
    UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) {
  if (count && !schemeRegistrations) return E_INVALIDARG;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes;
  schemes.reserve(count);
  for (UINT32 i = 0; i < count; ++i) {
    if (!schemeRegistrations[i]) return E_INVALIDARG;
    // share adds a reference of our own; the caller still has to release the one it holds.
    schemes.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::share(schemeRegistrations[i]));
  }
  schemes_ = std::move(schemes);
  return S_OK;
}

ComPtr<EnvironmentOptions> makeEnvironmentOptions(const std::vector<CustomScheme>& schemes) {
  auto options = makeObject<EnvironmentOptions>();
  if (!options) return nullptr;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> registrations;
  std::vector<ICoreWebView2CustomSchemeRegistration*> raw;
  for (const CustomScheme& scheme : schemes) {
    auto registration = makeObject<CustomSchemeRegistration>(scheme.name);
    if (!registration) return nullptr;
    registration->put_TreatAsSecure(scheme.treatAsSecure);
    registration->put_HasAuthorityComponent(scheme.hasAuthority);
    std::vector<LPCWSTR> origins;
    // These pointers borrow the strings in scheme, which outlive the call below; SetAllowedOrigins
    // copies the text. None of them is null, so its E_INVALIDARG cases cannot arise.
    for (const std::wstring& origin : scheme.allowedOrigins) origins.push_back(origin.c_str());
    registration->SetAllowedOrigins(static_cast<UINT32>(origins.size()), origins.data());
    // raw only borrows. registrations keeps the objects alive until SetCustomSchemeRegistrations
    // has taken references of its own.
    raw.push_back(registration.get());
    registrations.emplace_back(std::move(registration));
  }
  if (FAILED(options->SetCustomSchemeRegistrations(static_cast<UINT32>(raw.size()), raw.data())))
    return nullptr;
  return options;
}

}  // namespace orvela::webview2
