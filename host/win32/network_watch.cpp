/*
 * Subscribes to the system's connectivity events and runs a callback when a network becomes
 * usable. NetworkWatch::start makes the list manager, finds its connection point and hands it a
 * sink, which filters reports through networkUsable and calls onUp under its lock. Ending the
 * watch destroys Parts, which empties the sink under that same lock before unsubscribing, so a
 * callback already running finishes first. For that reason onUp must not end the watch itself.
 */
#include "host/win32/network_watch.h"

#include <windows.h>
// After windows.h.
#include <netlistmgr.h>
#include <ocidl.h>

#include <atomic>
#include <mutex>

#include "host/win32/webview2/com_ptr.h"
#include "host/win32/webview2/hresult.h"

namespace orvela::host::win32 {

using webview2::ComPtr;

bool networkUsable(unsigned connectivity) {
  constexpr unsigned kReachable =
      NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK |
      NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_SUBNET |
      NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;
  // NLM_CONNECTIVITY_IPV4_INTERNET shares a bit with the mask and gives true;
  // NLM_CONNECTIVITY_DISCONNECTED is 0 and gives false.
  return (connectivity & kReachable) != 0;
}

namespace {

// The manager holds a reference to the sink until Unadvise; a late call after the watch ended
// finds no callback.
class Sink final : public INetworkListManagerEvents {
 public:
  explicit Sink(std::function<void()> onUp) : onUp_(std::move(onUp)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_INetworkListManagerEvents) {
      *out = static_cast<INetworkListManagerEvents*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    if (!networkUsable(static_cast<unsigned>(connectivity))) return S_OK;
    std::lock_guard<std::mutex> lock(lock_);
    if (onUp_) onUp_();
    return S_OK;
  }
  void drop() {
    std::lock_guard<std::mutex> lock(lock_);
    onUp_ = nullptr;
  }

 private:
  ~Sink() = default;
  // Starts at one for the reference that start adopts; the connection point's own comes on top,
  // and the last Release deletes the sink.
  std::atomic<ULONG> references_{1};
  std::mutex lock_;
  std::function<void()> onUp_;
};

}  // namespace

struct NetworkWatch::Parts {
  ComPtr<INetworkListManager> manager;
  ComPtr<IConnectionPoint> point;
  ComPtr<Sink> sink;
  // Zero means not subscribed, so ~Parts skips Unadvise; start puts it back to zero when Advise
  // fails.
  DWORD cookie = 0;

  // Runs on the early returns from start too, hence the checks for parts not yet made.
  ~Parts() {
    if (sink) sink->drop();
    if (point && cookie) point->Unadvise(cookie);
  }
};

NetworkWatch::NetworkWatch(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

NetworkWatch::~NetworkWatch() = default;

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(std::function<void()> onUp) {
  auto parts = std::make_unique<Parts>();
  HRESULT hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                IID_INetworkListManager, parts->manager.putVoid());
  if (FAILED(hr)) return webview2::hresultError("the network list manager cannot be made", hr);
  ComPtr<IConnectionPointContainer> points;
  hr = parts->manager->QueryInterface(IID_IConnectionPointContainer, points.putVoid());
  if (SUCCEEDED(hr))
    hr = points->FindConnectionPoint(IID_INetworkListManagerEvents, parts->point.put());
  if (FAILED(hr))
    return webview2::hresultError("the network list manager has no connectivity events", hr);
  parts->sink = ComPtr<Sink>::adopt(new (std::nothrow) Sink(std::move(onUp)));
  if (!parts->sink) return Error{"out of memory"};
  hr = parts->point->Advise(parts->sink.get(), &parts->cookie);
  if (FAILED(hr)) {
    parts->cookie = 0;
    return webview2::hresultError("the network list manager refused to report changes", hr);
  }
  // The constructor is private, so std::make_unique cannot be used here.
  return std::unique_ptr<NetworkWatch>(new NetworkWatch(std::move(parts)));
}

}  // namespace orvela::host::win32
