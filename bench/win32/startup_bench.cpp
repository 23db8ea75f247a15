// Start-up of WebView2 hosts against the stand-in engine, timed from inside Windows: from just
// before CreateProcessW to the moment the stand-in hands the controller to the host's completion
// handler (its log's "controller-completed" record carries the system's performance counter).
//
//   startup_bench.exe <rounds> <scratch folder> <name>=<command line> ...
//
// Each round runs every program once, interleaved, after one warm-up round; the stand-in plays
// "wait-controller, close-window", so each program ends by itself. A name ending in "@page" is
// timed instead to the moment its first page answers a question through the page model, which
// it can only do once the page script the host gave the document has run (the bridge object
// is there): the stand-in plays "wait-controller, wait-navigations 1, page-eval, wait for the
// answer, close-window". Prints one line per program: median, minimum and maximum in ms.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Program {
  std::wstring name;
  std::wstring commandLine;
  std::vector<double> samples;
};

std::string narrow(const std::wstring& s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

bool timedToPage(const Program& program) {
  return program.name.size() > 5 && program.name.ends_with(L"@page");
}

// The counter value of the controller's completion (or of the page's answer that its bridge
// is there), or nothing.
std::optional<long long> completedAt(const std::wstring& log, bool page) {
  std::ifstream in(narrow(log));
  for (std::string line; std::getline(in, line);) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) continue;
    if (!page && record.value("ev", "") == "controller-completed" &&
        record.value("result", "") == "0x00000000")
      return record.value("qpc", 0LL);
    if (page && record.value("ev", "") == "page-result" && record.value("ok", false) &&
        record.contains("value") && record["value"] == true)
      return record.value("qpc", 0LL);
  }
  return std::nullopt;
}

// Milliseconds from process creation to the controller, or a negative value on failure.
double runOnce(Program& program, const std::wstring& scratch, int n) {
  const std::wstring log =
      scratch + L"\\log-" + program.name + L"-" + std::to_wstring(n) + L".jsonl";
  DeleteFileW(log.c_str());
  SetEnvironmentVariableW(L"ORVELA_STANDIN_LOG", log.c_str());
  SetEnvironmentVariableW(
      L"ORVELA_STANDIN_SCRIPT",
      (scratch + (timedToPage(program) ? L"\\page-script.txt" : L"\\startup-script.txt")).c_str());
  std::wstring line = program.commandLine;
  // What the programs print stays out of the figures.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = nul;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const auto done = completedAt(log, timedToPage(program));
  if (!done) return -1;
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(*done - start.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup_bench.exe <rounds> <scratch> <name>=<command line>...\n");
    return 2;
  }
  const int rounds = std::max(1, _wtoi(argv[1]));
  const std::wstring scratch = argv[2];
  std::vector<Program> programs;
  for (int i = 3; i < argc; ++i) {
    const std::wstring program = argv[i];
    const std::size_t eq = program.find(L'=');
    if (eq == std::wstring::npos) return 2;
    programs.push_back({program.substr(0, eq), program.substr(eq + 1), {}});
  }
  std::ofstream(narrow(scratch + L"\\startup-script.txt")) << "wait-controller\nclose-window\n";
  std::ofstream(narrow(scratch + L"\\page-script.txt"))
      << "wait-controller\nwait-navigations 1\n"
         "page-eval bridge typeof window.__orvela_host__ === \"object\"\n"
         "wait-page-results 1\nclose-window\n";
  SetEnvironmentVariableW(L"ORVELA_URL", L"inicio");  // the local page: nothing from the network
  int n = 0;
  for (int round = 0; round <= rounds; ++round) {
    for (Program& program : programs) {
      const double ms = runOnce(program, scratch, ++n);
      if (ms < 0) {
        std::fprintf(stderr, "%s: no controller (run %d)\n", narrow(program.name).c_str(), n);
        return 1;
      }
      if (round > 0) program.samples.push_back(ms);  // round 0 warms the caches up
    }
  }
  for (Program& program : programs) {
    std::sort(program.samples.begin(), program.samples.end());
    const double median = program.samples[program.samples.size() / 2];
    std::printf("%-24s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu runs)\n",
                narrow(program.name).c_str(), median, program.samples.front(),
                program.samples.back(), program.samples.size());
  }
  return 0;
}
