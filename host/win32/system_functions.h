#pragma once
// Functions of system DLLs that older Windows versions lack, found at run time so that the
// program still starts without them.

#include <windows.h>

namespace orvela::host::win32 {

// The function name of the system DLL module exports; null where it is missing.
template <class Fn>
Fn lookUp(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

}  // namespace orvela::host::win32
