#pragma once
// Strings across the COM boundary: owners of CoTaskMemAlloc'd strings and arrays (what the runtime
// hands out and what our getters must hand out), and UTF-8 <-> UTF-16 conversion where whatever
// cannot be converted becomes U+FFFD.

#include <windows.h>

#include <objbase.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orvela::webview2 {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// A string allocated with CoTaskMemAlloc, freed with CoTaskMemFree exactly once.
class CoTaskString {
 public:
  CoTaskString() = default;
  explicit CoTaskString(LPWSTR owned) : p_(owned) {}
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  CoTaskString(CoTaskString&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  CoTaskString& operator=(CoTaskString&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~CoTaskString() { reset(); }

  // A copy of s; null when memory runs out.
  static CoTaskString copy(std::wstring_view s);

  // For an LPWSTR* out-parameter: frees the current string and lends the slot.
  LPWSTR* put() {
    reset();
    return &p_;
  }
  LPCWSTR get() const { return p_; }
  std::wstring_view view() const { return p_ ? std::wstring_view(p_) : std::wstring_view(); }
  std::string utf8() const { return toUtf8(view()); }
  explicit operator bool() const { return p_ != nullptr; }

  [[nodiscard]] LPWSTR release() { return std::exchange(p_, nullptr); }
  void reset() {
    if (p_) CoTaskMemFree(std::exchange(p_, nullptr));
  }

 private:
  LPWSTR p_ = nullptr;
};

// Writes a CoTaskMemAlloc'd copy of s to *out, as a string getter must.
HRESULT copyToCoTask(std::wstring_view s, LPWSTR* out);

// An array allocated with CoTaskMemAlloc whose elements are owned too: strings are freed with
// CoTaskMemFree, interface pointers released. Elements may be null.
template <class E>
class CoTaskArray {
 public:
  CoTaskArray() = default;
  CoTaskArray(const CoTaskArray&) = delete;
  CoTaskArray& operator=(const CoTaskArray&) = delete;
  ~CoTaskArray() { reset(); }

  // For a (UINT32* count, E** array) pair of out-parameters.
  UINT32* putCount() {
    reset();
    return &count_;
  }
  E** putArray() { return &items_; }

  UINT32 size() const { return items_ ? count_ : 0; }
  E operator[](std::size_t i) const { return items_[i]; }

  void reset() {
    if (items_) {
      for (UINT32 i = 0; i < count_; ++i) freeElement(items_[i]);
      CoTaskMemFree(items_);
    }
    items_ = nullptr;
    count_ = 0;
  }

 private:
  static void freeElement(LPWSTR s) { CoTaskMemFree(s); }
  static void freeElement(IUnknown* p) {
    if (p) p->Release();
  }

  E* items_ = nullptr;
  UINT32 count_ = 0;
};

}  // namespace orvela::webview2
