#pragma once
// An owning COM interface pointer: one reference held, released exactly once.

#include <windows.h>

#include <unknwn.h>

#include <concepts>
#include <cstddef>
#include <utility>

namespace orvela::webview2 {

// The interface id of T: its own `iid` constant, or the system's for system interfaces.
template <class T>
constexpr const GUID& iidOf() {
  if constexpr (requires { T::iid; }) {
    return T::iid;
  } else {
    return __uuidof(T);
  }
}

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : p_(other.p_) { addRef(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other) : p_(other.get()) {
    addRef();
  }
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Adds a reference of its own.
  static ComPtr share(T* p) {
    ComPtr result;
    result.p_ = p;
    result.addRef();
    return result;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // For an out-parameter: drops the current reference and lends the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
  void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // Writes an owned copy to an out-parameter, as a getter of ours must.
  HRESULT copyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  // The object's interface U, or null when it has none.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    if (p_) p_->QueryInterface(iidOf<U>(), result.putVoid());
    return result;
  }
  template <class U>
  HRESULT queryTo(ComPtr<U>& out) const {
    if (!p_) {
      out.reset();
      return E_POINTER;
    }
    return p_->QueryInterface(iidOf<U>(), out.putVoid());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  void addRef() {
    if (p_) p_->AddRef();
  }

  T* p_ = nullptr;
};

}  // namespace orvela::webview2
