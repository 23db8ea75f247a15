// The Win32 helpers that need no window: UTF-16 conversion, the program's one reader of
// ORVELA_URL in the wide environment, the per-user data folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/generated_context.h"
#include "host/win32/data_folder.h"
#include "host/win32/utf16.h"
#include "src/start_url.h"
#include "tests/win32/support/process.h"

namespace orvela::host::win32 {
namespace {

using orvela::startUrlSetting;

TEST(Utf16, ConversionsBothWays) {
  // One row serves three checks: the lossy conversion, whether the strict one gives a value, and
  // for valid text the way back.
  struct Case {
    std::wstring utf16;
    std::string lossy;  // lone surrogates as U+FFFD
    bool valid;
  };
  const Case cases[] = {
      {L"", "", true},
      {L"Orvela", "Orvela", true},
      {L"S\u00e3o Jo\u00e3o", "S\xC3\xA3o Jo\xC3\xA3o", true},
      {L"\u20ac\uffff", "\xE2\x82\xAC\xEF\xBF\xBF", true},
      {std::wstring{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", true},  // U+1F600
      {std::wstring{L'a', 0xD800, L'b'},
       "a\xEF\xBF\xBD"
       "b",
       false},                                                            // lone high
      {std::wstring{L'a', 0xDC00}, "a\xEF\xBF\xBD", false},               // lone low
      {std::wstring{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // pair in wrong order
      {std::wstring{0xD800}, "\xEF\xBF\xBD", false},                      // high at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(c.utf16), c.lossy);
    EXPECT_EQ(toUtf8Strict(c.utf16).has_value(), c.valid);
    // Text with a lone surrogate cannot make the round trip, since U+FFFD does not tell which unit
    // it replaced.
    if (c.valid) {
      EXPECT_EQ(toUtf16(c.lossy), c.utf16);
    }
  }
  // Ill-formed UTF-8 becomes U+FFFD, one per maximal subpart.
  EXPECT_EQ(toUtf16("a\xC3(b"), L"a\uFFFD(b");
  // The three bytes are a good start of a four-byte sequence that is cut short, so together they
  // give one U+FFFD.
  EXPECT_EQ(toUtf16("\xF0\x9F\x98"), L"\uFFFD");
  // These bytes would encode the surrogate U+D800. A0 may not follow ED, so no two of them belong
  // together and each gives its own U+FFFD.
  EXPECT_EQ(toUtf16("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
}

// Sets a variable for one test and removes it afterwards.
class EnvironmentVariable {
 public:
  // Keeps only the pointer to the name, which must outlive the object; the tests pass literals.
  EnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    EXPECT_TRUE(SetEnvironmentVariableW(name, value));
  }
  ~EnvironmentVariable() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

// The reader the program runs (main.cpp): the name without regard to case, as Windows matches
// it; an empty value is a value; a value that is not valid UTF-16 is no value.
TEST(StartUrlSetting, ReadsTheWideEnvironmentWithoutRegardToCase) {
  SetEnvironmentVariableW(L"ORVELA_URL", nullptr);
  EXPECT_EQ(startUrlSetting(), std::nullopt);

  struct Case {
    const wchar_t* setAs;
    std::wstring value;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {L"ORVELA_URL", L"https://app.orvela.com.br/inicio", "https://app.orvela.com.br/inicio"},
      {L"orvela_url", L"https://x.example/", "https://x.example/"},
      {L"Orvela_Url", L"  inicio\t", "  inicio\t"},  // unchanged: no trimming
      {L"ORVELA_URL", L"", ""},                      // empty is a value
      {L"ORVELA_URL", L"https://a\u00e7\u00e3o.example/\u20ac",
       "https://a\xC3\xA7\xC3\xA3o.example/\xE2\x82\xAC"},
      {L"ORVELA_URL", std::wstring{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {L"ORVELA_URL", std::wstring{L'x', 0xD800, L'y'}, std::nullopt},  // lone surrogate
      {L"orvela_URL", std::wstring{0xDC00}, std::nullopt},
  };
  for (const Case& c : cases) {
    EnvironmentVariable set(c.setAs, c.value.c_str());
    EXPECT_EQ(startUrlSetting(), c.read) << toUtf8(c.setAs);
  }
  // Longer than any first guess of a buffer.
  const std::wstring longValue(5000, L'u');
  EnvironmentVariable set(L"ORVELA_URL", longValue.c_str());
  EXPECT_EQ(startUrlSetting(), std::string(5000, 'u'));
}

std::wstring localAppData() {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH * 2);
  // When the buffer is too small the call returns the size it needs, which is not below the
  // buffer's size; that case and a missing variable both give an empty string.
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(buffer, n) : std::wstring();
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(DataFolder, IsTheIdentifierInLocalAppDataCreatedWhenMissing) {
  const std::wstring base = localAppData();
  ASSERT_FALSE(base.empty()) << "LOCALAPPDATA is not set";
  const std::string identifier = generated::config().identifier;
  ASSERT_EQ(identifier, "br.com.orvela.app");
  const std::wstring expected = base + L"\\br.com.orvela.app";
  // RemoveDirectoryW removes only an empty folder. If the folder holds real data it stays, and the
  // next assertion stops the test.
  RemoveDirectoryW(expected.c_str());
  ASSERT_FALSE(isDirectory(expected));

  EXPECT_EQ(userDataFolderPath(identifier), expected);
  auto prepared = prepareUserDataFolder(identifier);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared.value(), expected);
  EXPECT_TRUE(isDirectory(expected));
  // A second start finds it there.
  auto again = prepareUserDataFolder(identifier);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again.value(), expected);
  // The web view's own runtime is used: nothing here points it elsewhere.
  SetLastError(0);
  // A return of 0 can also mean an empty value; the last error, cleared just before, tells that
  // the variable is not set at all.
  EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(DataFolder, CreatesParentsAndReportsWhatCannotBeCreated) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring root =
      std::wstring(temp) + L"orvela-data-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring deep = root + L"\\a\\b\\c";
  ASSERT_TRUE(createFolderWithParents(deep));
  EXPECT_TRUE(isDirectory(root + L"\\a"));
  EXPECT_TRUE(isDirectory(deep));
  EXPECT_TRUE(createFolderWithParents(deep));  // already there

  // A file where a folder should be.
  const std::wstring file = root + L"\\file";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The path exists but is a file, so "already there" must not count as success here as it did for
  // the folder above.
  Status onFile = createFolderWithParents(file);
  EXPECT_FALSE(onFile);
  Status underFile = createFolderWithParents(file + L"\\sub");
  ASSERT_FALSE(underFile);
  // The message has to name the path that could not be created, so that a user can find it.
  EXPECT_NE(underFile.error().message.find("file\\sub"), std::string::npos)
      << underFile.error().message;

  DeleteFileW(file.c_str());
  // Deepest first, because a folder can be removed only once it is empty; the file in root went
  // just before.
  for (const std::wstring& dir : {deep, root + L"\\a\\b", root + L"\\a", root})
    RemoveDirectoryW(dir.c_str());
}

}  // namespace
}  // namespace orvela::host::win32
