// What ShellExecute hands to a registered application, read from the arguments a recording
// stand-in application was started with; and what counts as safe to open among saved files, by
// the types this Windows has registered.
#include "host/win32/open_outside.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/win32/utf16.h"

namespace orvela::host::win32 {
namespace {

std::wstring probePath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"argv_probe.exe";
}

void setKey(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

// The stand-in registered for a scheme, with the command line Windows' own handlers use. In the
// classes root itself: Wine's own mail handler there would win over the user's.
void registerScheme(const std::wstring& scheme) {
  const std::wstring key = scheme;
  setKey(key, nullptr, L"URL:" + scheme);
  setKey(key, L"URL Protocol", L"");
  setKey(key + L"\\shell\\open\\command", nullptr, L"\"" + probePath() + L"\" \"%1\"");
}

std::string readAll(const std::wstring& path) {
  std::string text;
  if (FILE* in = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
  }
  return text;
}

class OpenOutside : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    log_ = std::wstring(temp) + L"orvela-argv-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log_.c_str());
    SetEnvironmentVariableW(L"ORVELA_ARGV_LOG", log_.c_str());
    for (const wchar_t* scheme : {L"mailto", L"tel", L"evil", L"c"}) registerScheme(scheme);
  }
  void TearDown() override { DeleteFileW(log_.c_str()); }

  // Each start of the stand-in: its arguments.
  std::vector<std::vector<std::string>> starts(int expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 20 : 3);
    std::vector<std::vector<std::string>> found;
    while (std::chrono::steady_clock::now() < deadline) {
      found.clear();
      std::istringstream in(readAll(log_));
      std::string line;
      while (std::getline(in, line)) {
        std::vector<std::string> args;
        int count = std::stoi(line);
        for (int i = 0; i < count && std::getline(in, line); ++i) args.push_back(line);
        found.push_back(args);
      }
      if (expected && static_cast<int>(found.size()) >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found;
  }

  std::wstring log_;
};

TEST_F(OpenOutside, TheHandlerGetsOneArgumentWhateverTheAddressHolds) {
  struct Case {
    const char* address;
    const char* argument;
  };
  const Case cases[] = {
      {"mailto:a\" --injected-flag \"b@example.com",
       "mailto:a%22%20--injected-flag%20%22b@example.com"},
      {"mailto:a@example.com?subject=Ol%C3%A1&attach=C:\\Windows\\win.ini",
       "mailto:a@example.com?subject=Ol%C3%A1"},
      {"tel:+55 11 %PATH%", "tel:+55%2011%20%25PATH%25"},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(openOutside(nullptr, OpenIn::SystemHandler, c.address)) << c.address;
    auto found = starts(++n);
    ASSERT_EQ(static_cast<int>(found.size()), n) << c.address;
    EXPECT_EQ(found.back(), std::vector<std::string>{c.argument}) << c.address;
  }
}

TEST_F(OpenOutside, AnAskedAddressGoesOnlyWhenHandedOverAfterTheQuestion) {
  // Another application's scheme is never started without the question...
  EXPECT_FALSE(openOutside(nullptr, OpenIn::SystemHandler, "evil:sem-pergunta"));
  EXPECT_TRUE(starts(0).empty());
  // ...and after "Abrir" it gets the address as one argument, encoded as for mail.
  EXPECT_TRUE(handOver(nullptr, "evil:payload%22%20--injected-flag%20%22second"));
  auto found = starts(1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], std::vector<std::string>{"evil:payload%22%20--injected-flag%20%22second"});
}

TEST_F(OpenOutside, TheQuestionNamesTheApplicationWindowsWouldStart) {
  // The name is the recorder's file description (its version resource), as Windows shows it.
  EXPECT_EQ(schemeHandlerName("evil"), std::optional<std::string>("Gravador de endereços"));
  // A scheme that says it is one but has no command, and one nobody registered: no application.
  setKey(L"orvela-vazio", L"URL Protocol", L"");
  EXPECT_EQ(schemeHandlerName("orvela-vazio"), std::nullopt);
  EXPECT_EQ(schemeHandlerName("orvela-ninguem-registrou"), std::nullopt);
}

TEST_F(OpenOutside, PathsAndUnaskedApplicationsStartNothing) {
  // A program where the page's "drive letter" address points, registered for "c:" as well.
  wchar_t system[MAX_PATH];
  GetWindowsDirectoryW(system, MAX_PATH);
  const std::wstring target = std::wstring(system).substr(0, 3) + L"argv.exe";
  ASSERT_TRUE(CopyFileW(probePath().c_str(), target.c_str(), FALSE));
  const std::string drive = toUtf8(target);
  for (std::string address : {drive, std::string("file:///") + drive,
                              std::string("evil:payload\" --injected-flag \"second"),
                              std::string("\\\\localhost\\c$\\argv.exe")}) {
    EXPECT_FALSE(openOutside(nullptr, OpenIn::SystemHandler, address)) << address;
  }
  // Web addresses go to the browser only as such.
  EXPECT_FALSE(openOutside(nullptr, OpenIn::DefaultBrowser, drive));
  EXPECT_TRUE(starts(0).empty());
  DeleteFileW(target.c_str());
}

TEST(MayOpenDownloaded, ByTheTypeWindowsRegisteredForTheExtension) {
  setKey(L".pdf", L"Content Type", L"application/pdf");
  setKey(L".orvelatest", L"Content Type", L"application/x-msdownload");
  setKey(L".orvelaimg", L"Content Type", L"image/png");
  struct Case {
    const wchar_t* path;
    bool open;
  };
  const Case cases[] = {
      {L"C:\\users\\ana\\Downloads\\contrato.pdf", true},
      {L"C:\\users\\ana\\Downloads\\foto.orvelaimg", true},
      {L"C:\\users\\ana\\Downloads\\boleto.orvelatest", false},
      {L"C:\\users\\ana\\Downloads\\setup.exe", false},
      {L"C:\\users\\ana\\Downloads\\atalho.lnk", false},
      {L"C:\\users\\ana\\Downloads\\script.bat", false},
      {L"C:\\users\\ana\\Downloads\\sem-tipo.qwertyz", false},
      {L"C:\\users\\ana\\Downloads\\sem-extensao", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mayOpenDownloaded(c.path, "https://example.com/arquivo"), c.open) << toUtf8(c.path);
}

TEST(MayOpenDownloaded, NotFromASiteWindowsCountsAsRestricted) {
  setKey(L".pdf", L"Content Type", L"application/pdf");
  // The user's restricted sites, as Internet Options keeps them.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\"
                            L"ZoneMap\\Domains\\restrito.example",
                            0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD restricted = 4;
  RegSetValueExW(key, L"https", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&restricted),
                 sizeof restricted);
  RegCloseKey(key);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"orvela-zona.pdf";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(mayOpenDownloaded(path, "https://example.com/contrato.pdf"));
  EXPECT_FALSE(mayOpenDownloaded(path, "https://restrito.example/contrato.pdf"));
  EXPECT_FALSE(mayOpenDownloaded(path, "https://www.restrito.example/contrato.pdf"));
  DeleteFileW(path.c_str());
  CoUninitialize();
}

}  // namespace
}  // namespace orvela::host::win32
