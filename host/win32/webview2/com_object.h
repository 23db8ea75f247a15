#pragma once
// A base for COM objects of our own: a thread-safe reference count and QueryInterface over the
// listed interfaces and their bases. Objects are created with makeObject and deleted by their
// last Release.

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "host/win32/webview2/com_ptr.h"

namespace orvela::webview2 {

// How many objects built on ComObject are alive in this module; tests expect 0 at the end.
inline std::atomic<long> liveComObjects{0};

namespace detail {

// Whether riid names I or one of its bases (our interfaces name theirs as Base).
template <class I>
bool answers(REFIID riid) {
  if (IsEqualGUID(riid, iidOf<I>())) return true;
  if constexpr (requires { typename I::Base; }) {
    if constexpr (!std::is_same_v<typename I::Base, IUnknown>) {
      return answers<typename I::Base>(riid);
    }
  }
  return false;
}

}  // namespace detail

template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // One IUnknown identity: always the first interface's.
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      findInterface<First, Rest...>(riid, out);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() { ++liveComObjects; }
  virtual ~ComObject() { --liveComObjects; }

 private:
  template <class I, class... More>
  void findInterface(REFIID riid, void** out) {
    if (detail::answers<I>(riid)) {
      *out = static_cast<I*>(this);
      return;
    }
    if constexpr (sizeof...(More) > 0) findInterface<More...>(riid, out);
  }

  std::atomic<ULONG> refs_{1};
};

// A new object with its first reference owned by the result; null when memory runs out.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
  return ComPtr<T>::adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

namespace detail {

template <class I, class F, class M = decltype(&I::Invoke)>
class Callback;

template <class I, class F, class C, class... A>
class Callback<I, F, HRESULT (STDMETHODCALLTYPE C::*)(A...)> final : public ComObject<I> {
 public:
  explicit Callback(F f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return f_(a...); }

 private:
  F f_;
};

}  // namespace detail

// A handler object of interface I whose Invoke calls f with Invoke's arguments. A handler that
// the runtime keeps (an event's) and that holds a reference to the runtime's object makes a
// cycle, which only the controller's Close breaks.
template <class I, class F>
ComPtr<I> makeCallback(F f) {
  return ComPtr<I>(makeObject<detail::Callback<I, F>>(std::move(f)));
}

}  // namespace orvela::webview2
