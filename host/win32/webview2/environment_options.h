#pragma once
// Our environment options object: the runtime reads it while it creates the environment. Besides
// the base options it answers ICoreWebView2EnvironmentOptions4, which carries the custom scheme
// registrations (the local origin's scheme).

#include <string>
#include <string_view>
#include <vector>

#include "host/win32/webview2/com_object.h"
#include "host/win32/webview2/webview2.h"

namespace orvela::webview2 {

class CustomSchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit CustomSchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) override;
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) override;
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount,
                                              LPWSTR** allowedOrigins) override;
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount,
                                              LPCWSTR* allowedOrigins) override;
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) override;
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) override;

 private:
  std::wstring scheme_;
  std::vector<std::wstring> allowedOrigins_;
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) override;
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) override;

 private:
  // Nothing here records whether or when the runtime read a getter: it keeps its own reference
  // and reads what and when it likes (custom-scheme support is judged by the runtime's version).
  std::wstring arguments_;
  std::wstring language_;
  std::wstring targetVersion_;
  BOOL singleSignOn_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

// What a custom scheme registration says.
struct CustomScheme {
  std::wstring name;
  bool treatAsSecure = false;
  bool hasAuthority = false;
  std::vector<std::wstring> allowedOrigins;
};

// Options that register the given schemes; null when memory runs out.
ComPtr<EnvironmentOptions> makeEnvironmentOptions(const std::vector<CustomScheme>& schemes);

}  // namespace orvela::webview2
