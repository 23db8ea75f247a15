/*
 * Serves a fixed byte string to COM callers as a read-only IStream. makeBodyStream moves the bytes
 * into shared storage and wraps them in a stream at position 0; a clone points at the same
 * storage, so cloning copies no bytes. Reads, seeks and copies move the stream's own position
 * under its lock, while the bytes need no lock because nothing changes them. Calls that would
 * alter the content are refused.
 */
#include "host/win32/webview2/body_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/win32/webview2/com_object.h"

namespace orvela::webview2 {

namespace {

// The bytes are shared by a stream and its clones and never change; each stream has its own
// position, guarded for reads from any thread.
class BodyStream final : public ComObject<IStream, IAgileObject> {
 public:
  BodyStream(std::shared_ptr<const std::string> bytes, ULONGLONG position)
      : bytes_(std::move(bytes)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG wanted, ULONG* got) override {
    if (!into && wanted) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(lock_);
    const ULONGLONG size = bytes_->size();
    // A position at or past the end gives 0 rather than letting size - position_ wrap around. With
    // 10 bytes, position 8 and wanted 4, n is 2, the position becomes 10 and the result is
    // S_FALSE. The cast cannot truncate, as n is at most wanted.
    const ULONG n =
        position_ >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(wanted, size - position_));
    if (n) std::memcpy(into, bytes_->data() + position_, n);
    position_ += n;
    if (got) *got = n;
    return n < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    std::lock_guard<std::mutex> lock(lock_);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(bytes_->size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + move.QuadPart;
    // A target before the start is refused with the position unchanged. One past the end is
    // accepted, and Read then yields 0 bytes.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (now) now->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (!to) return STG_E_INVALIDPOINTER;
    ULONGLONG from = 0, n = 0;
    {
      // The range is claimed under the lock but written after its release: the mutex is not
      // recursive, and the destination's Write may call back into this stream.
      std::lock_guard<std::mutex> lock(lock_);
      const ULONGLONG size = bytes_->size();
      from = std::min(position_, size);
      n = std::min<ULONGLONG>(count.QuadPart, size - from);
      position_ = from + n;
    }
    ULONGLONG done = 0;
    HRESULT hr = S_OK;
    while (done < n && SUCCEEDED(hr)) {
      // At most 1 MiB goes out per Write, so 2.5 MiB is offered as 1, 1 and 0.5 MiB.
      const ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(n - done, 1 << 20));
      ULONG put = 0;
      hr = to->Write(bytes_->data() + from + done, chunk, &put);
      done += put;
      // A destination that reports success but takes nothing would otherwise keep the loop running
      // forever.
      if (put == 0) break;
    }
    if (read) read->QuadPart = n;
    if (written) written->QuadPart = done;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_->size();
    stat->grfMode = STGM_READ | STGM_SHARE_DENY_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    ULONGLONG at = 0;
    {
      std::lock_guard<std::mutex> lock(lock_);
      at = position_;
    }
    // The clone starts at the position read above and moves independently from then on.
    auto copy = makeObject<BodyStream>(bytes_, at);
    if (!copy) return E_OUTOFMEMORY;
    *out = copy.detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::mutex lock_;
  ULONGLONG position_;
};

}  // namespace

ComPtr<IStream> makeBodyStream(std::string bytes) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return ComPtr<IStream>(makeObject<BodyStream>(std::move(shared), 0));
}

}  // namespace orvela::webview2
