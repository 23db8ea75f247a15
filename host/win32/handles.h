/*
 * Ties the lifetime of a Windows handle to a C++ object. Unique holds one handle and passes it to
 * its Close function on destruction, reset or move assignment; a move leaves the source empty, so
 * one owner closes the handle. ScreenDc does the same for the screen's device context, but can be
 * neither copied nor moved.
 */
#pragma once
// Owners of Windows handles: each closes its handle the one way that handle is closed.

#include <windows.h>

#include <utility>

namespace orvela::host::win32 {

// Null is the one value treated as empty and is not passed to Close.
template <class Handle, auto Close, Handle Null = Handle{}>
class Unique {
 public:
  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  Unique(Unique&& other) noexcept : handle_(std::exchange(other.handle_, Null)) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Null));
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  ~Unique() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Null; }
  // The caller takes over closing the handle.
  Handle release() { return std::exchange(handle_, Null); }
  // Must not be given the handle already held: it would be closed and then kept.
  void reset(Handle handle = Null) {
    if (handle_ != Null) Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Null;
};

inline void closeHandle(HANDLE h) {
  CloseHandle(h);
}
// HGDIOBJ is a void pointer, so UniqueBitmap can use this too.
inline void deleteGdiObject(HGDIOBJ h) {
  DeleteObject(h);
}
inline void destroyIcon(HICON h) {
  DestroyIcon(h);
}
inline void deleteDc(HDC h) {
  DeleteDC(h);
}
inline void freeLibrary(HMODULE h) {
  FreeLibrary(h);
}
inline void localFree(void* p) {
  LocalFree(p);
}

using UniqueHandle = Unique<HANDLE, closeHandle>;
using UniqueGdiObject = Unique<HGDIOBJ, deleteGdiObject>;
using UniqueBitmap = Unique<HBITMAP, deleteGdiObject>;
using UniqueIcon = Unique<HICON, destroyIcon>;
using UniqueDc = Unique<HDC, deleteDc>;
using UniqueModule = Unique<HMODULE, freeLibrary>;

// A device context of the whole screen, given back with ReleaseDC.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HDC dc_;
};

}  // namespace orvela::host::win32
