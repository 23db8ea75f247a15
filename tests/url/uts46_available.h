#pragma once
// Whether this system can do UTS #46 beyond ASCII: always where the build links ICU; on Windows
// only with the system's icu.dll (Wine 8 has none). Asked of the file system, not of the parser.

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace orvela::test {

inline bool uts46Available() {
#ifdef _WIN32
  static const bool present = [] {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const std::wstring path = std::wstring(dir, n) + L"\\icu.dll";
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }();
  return present;
#else
  return true;
#endif
}

}  // namespace orvela::test
