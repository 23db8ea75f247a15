// address_probe_run <limit in ms> <address>...: the host's own try of each address, one after
// the other, each on the probes' own thread; one line of "<outcome>\t<milliseconds to the
// outcome>" each, for test_loads.py to judge against its servers. Ends without waiting for a
// probe's thread that is still busy with the network.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>

#include "host/win32/address_probe.h"
#include "host/win32/handles.h"
#include "host/win32/utf16.h"

using namespace orvela::host::win32;

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: address_probe_run <limit ms> <address>...\n");
    return 2;
  }
  const std::chrono::milliseconds limit(std::wcstol(argv[1], nullptr, 10));
  // The outcome is handed on at once, on the probe's thread.
  AddressProbes probes([](std::function<void()> fn) { fn(); });
  for (int i = 2; i < argc; ++i) {
    UniqueHandle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ProbeOutcome outcome = ProbeOutcome::Untried;
    const auto start = std::chrono::steady_clock::now();
    if (!ended || !probes.start(toUtf8(argv[i]), limit, [&outcome, &ended](ProbeOutcome o) {
          outcome = o;
          SetEvent(ended.get());
        })) {
      std::fprintf(stderr, "no probe could be started\n");
      return 1;
    }
    WaitForSingleObject(ended.get(), INFINITE);
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("%s\t%lld\n", probeOutcomeName(outcome), static_cast<long long>(taken.count()));
    std::fflush(stdout);
  }
  probes.close();
  return 0;
}
