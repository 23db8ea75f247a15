// A stand-in for Windows' network list manager (tests only): an in-process COM server of
// CLSID_NetworkListManager, registered in a test's own Wine prefix in place of Wine's, whose
// netprofm takes subscriptions but never reports a change. It reports what the test writes:
//
//   ORVELA_NETWORK_STANDIN      a file the test appends lines to: "connectivity <flags>"
//                               (NLM_CONNECTIVITY, decimal or 0x...) raises ConnectivityChanged
//   ORVELA_NETWORK_STANDIN_LOG  a file that gets one JSON object per line: advise, unadvise,
//                               changed (with the number of subscribers told), released, exit
//
// As COM does for a subscriber in a single-threaded apartment, every event reaches the sink on
// the thread that subscribed, from its message loop.

#include <windows.h>
// After windows.h.
#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Plays the network list manager inside the test's process. COM enters through DllGetClassObject,
// whose static Factory makes a Manager, and that one object is also its own connection point
// container and connection point. The first Advise creates a message-only window on the calling
// thread and, when the test names a file, a watcher thread that polls it and posts connectivity
// values to the window. The window procedure stores the value and tells the sinks, so the
// subscribing thread must run a message loop. liveObjects counts Managers and decides whether the
// DLL may unload.
std::atomic<long> liveObjects{0};
std::mutex logLock;

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  // On success the result excludes the terminating null; when the buffer is too small it is the
  // size needed, null included. A value of 1023 characters returns 1023 and is kept, while one of
  // 1024 returns 1025 and reads as unset.
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

void log(const std::string& line) {
  // Read once, at the first call, so a later change of the variable has no effect.
  static const std::wstring path = variable(L"ORVELA_NETWORK_STANDIN_LOG");
  if (path.empty()) return;
  // Held from open to close, which keeps lines from different threads apart. Closing after each
  // line lets the test read it as soon as log returns.
  std::lock_guard<std::mutex> lock(logLock);
  if (FILE* f = _wfopen(path.c_str(), L"ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

constexpr wchar_t kWindowClass[] = L"OrvelaNetworkStandIn";
constexpr UINT kChanged = WM_APP + 1;

class Manager final : public INetworkListManager,
                      public IConnectionPointContainer,
                      public IConnectionPoint {
 public:
  Manager() { ++liveObjects; }

  // --- IUnknown: one identity for the three interfaces ---
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_INetworkListManager) {
      *out = static_cast<INetworkListManager*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
      *out = static_cast<IConnectionPointContainer*>(this);
    } else if (iid == IID_IConnectionPoint) {
      *out = static_cast<IConnectionPoint*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because references_ is gone once the object deletes itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // --- IDispatch: not used by a C++ subscriber ---
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // --- INetworkListManager ---
  HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK, IEnumNetworks**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override {
    return E_NOTIMPL;
  }
  // Tests the two internet bits alone: 0x40 (IPv4 internet) gives true, 0x20 (IPv4 local network)
  // gives false.
  HRESULT STDMETHODCALLTYPE IsConnectedToInternet(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    *connected = (connectivity_ & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET))
                     ? VARIANT_TRUE
                     : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsConnected(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    *connected = connectivity_ > NLM_CONNECTIVITY_IPV6_NOTRAFFIC ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* connectivity) override {
    if (!connectivity) return E_POINTER;
    *connectivity = static_cast<NLM_CONNECTIVITY>(connectivity_.load());
    return S_OK;
  }

  // --- IConnectionPointContainer ---
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_INetworkListManagerEvents) return CONNECT_E_NOCONNECTION;
    *out = static_cast<IConnectionPoint*>(this);
    // The connection point is this same object, so a caller holding only the point still keeps the
    // whole Manager alive.
    AddRef();
    return S_OK;
  }

  // --- IConnectionPoint ---
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = IID_INetworkListManagerEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    // QueryInterface hands over a reference, which sinks_ owns until Unadvise or the destructor
    // releases it; the failure path below has to release it itself.
    INetworkListManagerEvents* events = nullptr;
    if (FAILED(
            sink->QueryInterface(IID_INetworkListManagerEvents, reinterpret_cast<void**>(&events))))
      return CONNECT_E_CANNOTCONNECT;
    // Must run on the subscriber's thread, since a window's messages go to the thread that created
    // it. A change posted before the sink is stored is not lost: it waits until this thread pumps
    // messages.
    if (!startWatching()) {
      events->Release();
      return E_FAIL;
    }
    *cookie = ++lastCookie_;
    sinks_[*cookie] = events;
    log("{\"ev\":\"advise\",\"cookie\":" + std::to_string(*cookie) + "}");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    it->second->Release();
    sinks_.erase(it);
    log("{\"ev\":\"unadvise\",\"cookie\":" + std::to_string(cookie) + "}");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  ~Manager() {
    // The order matters: the watcher uses this object and posts to the window, so it has to be
    // stopped and joined before either goes away. The join waits for at most the current round of
    // the loop.
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (window_) DestroyWindow(window_);
    for (auto& [cookie, sink] : sinks_) sink->Release();
    // The sinks were released but not erased, so the size still tells how many subscribers never
    // called Unadvise.
    log("{\"ev\":\"released\",\"subscribed\":" + std::to_string(sinks_.size()) + "}");
    --liveObjects;
  }

  // The window on the subscriber's thread that events are delivered from, and the thread
  // that reads the test's file.
  bool startWatching() {
    // Later subscribers share the first one's window and watcher, and so are told on the first
    // one's thread.
    if (window_) return true;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Manager::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    // The result is not checked: for a second Manager in the process the class already exists, and
    // creating the window works all the same. A real failure shows up as a null window below.
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    if (!window_) return false;
    // Set before the watcher starts, so that a posted change finds its Manager.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const std::wstring path = variable(L"ORVELA_NETWORK_STANDIN");
    // Without a file the subscription still succeeds; it just never hears of a change.
    if (path.empty()) return true;
    HWND target = window_;
    watcher_ = std::thread([this, path, target] {
      long done = 0;  // bytes of the file already read
      std::string pending;
      while (!stop_) {
        Sleep(10);
        // Reopened each round, so the test may create the file after subscribing; until then the
        // loop just tries again.
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f) continue;
        std::fseek(f, done, SEEK_SET);
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
          pending.append(buffer, n);
          done += static_cast<long>(n);
        }
        std::fclose(f);
        // Only complete lines are taken. If one round reads "connectivity 0x" and the next "40"
        // with its newline, the first part waits in pending and the line is parsed whole.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (line.rfind("connectivity ", 0) == 0) {
            // Skips the 13 characters of the prefix. Base 0 accepts both notations, so "64" and
            // "0x40" give the same flags; text that is no number gives 0, which is disconnected.
            const unsigned long flags = std::strtoul(line.c_str() + 13, nullptr, 0);
            // Posted, not sent: a send would wait for the window's thread, which may itself be
            // waiting in the destructor's join.
            PostMessageW(target, kChanged, static_cast<WPARAM>(flags), 0);
          }
        }
      }
    });
    return true;
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kChanged) return DefWindowProcW(hwnd, message, wParam, lParam);
    auto* self = reinterpret_cast<Manager*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return 0;
    // Stored before the sinks are told, so a sink that calls GetConnectivity from its callback
    // gets the new value.
    self->connectivity_ = static_cast<unsigned>(wParam);
    // A copy: a sink may unsubscribe while it is told.
    std::map<DWORD, INetworkListManagerEvents*> sinks = self->sinks_;
    // The copy holds its own references. A sink removed during the round stays valid, and is still
    // told, until the loop below releases it. From here on nothing reads self.
    for (auto& [cookie, sink] : sinks) sink->AddRef();
    log("{\"ev\":\"changed\",\"connectivity\":" + std::to_string(wParam) +
        ",\"told\":" + std::to_string(sinks.size()) + "}");
    for (auto& [cookie, sink] : sinks) {
      sink->ConnectivityChanged(static_cast<NLM_CONNECTIVITY>(wParam));
      sink->Release();
    }
    return 0;
  }

  // Starts at 1 for the creator; Factory::CreateInstance drops that reference.
  std::atomic<ULONG> references_{1};
  std::atomic<unsigned> connectivity_{NLM_CONNECTIVITY_DISCONNECTED};
  // Holds one owned reference per cookie.
  std::map<DWORD, INetworkListManagerEvents*> sinks_;
  DWORD lastCookie_ = 0;
  HWND window_ = nullptr;
  std::thread watcher_;
  std::atomic<bool> stop_{false};
};

class Factory final : public IClassFactory {
 public:
  // Takes no reference, because the factory is a static object whose AddRef and Release return
  // fixed numbers and free nothing.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* manager = new (std::nothrow) Manager();
    if (!manager) return E_OUTOFMEMORY;
    // Takes the caller's reference before the creator's is released. If the interface is not
    // supported, that Release brings the count to 0 and deletes the Manager.
    const HRESULT hr = manager->QueryInterface(iid, out);
    manager->Release();
    log("{\"ev\":\"created\"}");
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid != CLSID_NetworkListManager) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // Only Managers count here; a held factory pointer or a LockServer call does not keep the DLL
  // loaded.
  return liveObjects == 0 ? S_OK : S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Runs when the DLL is unloaded or the process ends; a "live" above 0 means Managers were never
  // fully released.
  if (reason == DLL_PROCESS_DETACH)
    log("{\"ev\":\"exit\",\"live\":" + std::to_string(liveObjects.load()) + "}");
  return TRUE;
}
