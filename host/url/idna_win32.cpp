// ICU's C API on Windows: the system's icu.dll (Windows 10 1903 and later ship it), loaded the
// first time a domain needs UTS #46. Where it is missing every call fails, so a host that needs
// processing beyond ASCII fails to parse; ASCII hosts never come here.
#include <windows.h>

#include "host/url/icu_idna_api.h"

namespace orvela::icu_api {
namespace {

struct Functions {
  decltype(&uidna_openUTS46) open = nullptr;
  decltype(&uidna_nameToASCII_UTF8) nameToAscii = nullptr;
  decltype(&uidna_labelToUnicodeUTF8) labelToUnicode = nullptr;
};

template <class Fn>
Fn lookUp(HMODULE module, const char* name) {
  // Through the generic function pointer type, which GCC accepts for any signature.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const Functions& functions() {
  static const Functions loaded = [] {
    // From the system folder only, never a DLL of that name beside the program or in the
    // working directory. The module stays loaded for the life of the process.
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (icu == nullptr) return Functions{};
    Functions f;
    f.open = lookUp<decltype(f.open)>(icu, "uidna_openUTS46");
    f.nameToAscii = lookUp<decltype(f.nameToAscii)>(icu, "uidna_nameToASCII_UTF8");
    f.labelToUnicode = lookUp<decltype(f.labelToUnicode)>(icu, "uidna_labelToUnicodeUTF8");
    if (!f.open || !f.nameToAscii || !f.labelToUnicode) return Functions{};
    return f;
  }();
  return loaded;
}

bool available(UErrorCode* pErrorCode) {
  if (U_FAILURE(*pErrorCode)) return false;
  if (functions().open != nullptr) return true;
  *pErrorCode = U_MISSING_RESOURCE_ERROR;
  return false;
}

}  // namespace

UIDNA* uidna_openUTS46(std::uint32_t options, UErrorCode* pErrorCode) {
  return available(pErrorCode) ? functions().open(options, pErrorCode) : nullptr;
}

std::int32_t uidna_nameToASCII_UTF8(const UIDNA* idna, const char* name, std::int32_t length,
                                    char* dest, std::int32_t capacity, UIDNAInfo* pInfo,
                                    UErrorCode* pErrorCode) {
  if (!available(pErrorCode)) return 0;
  return functions().nameToAscii(idna, name, length, dest, capacity, pInfo, pErrorCode);
}

std::int32_t uidna_labelToUnicodeUTF8(const UIDNA* idna, const char* label, std::int32_t length,
                                      char* dest, std::int32_t capacity, UIDNAInfo* pInfo,
                                      UErrorCode* pErrorCode) {
  if (!available(pErrorCode)) return 0;
  return functions().labelToUnicode(idna, label, length, dest, capacity, pInfo, pErrorCode);
}

}  // namespace orvela::icu_api
