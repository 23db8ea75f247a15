// Facts about the two files of dist/ as authored.
#include <gtest/gtest.h>

#include <regex>

#include "tests/assets/test_support.h"

namespace orvela {
namespace {

using test::readSourceFile;

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". The needle must not be empty, as that would match at every position.
std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t p = haystack.find(needle); p != std::string::npos;
       p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

// Walks the text one character at a time, taking the length from the lead byte. 0xC3 shifted right
// by 5 is 6, so two bytes are expected; a continuation byte in lead position, such as 0xA9, fits
// no pattern and gets length 0.
bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xe  ? 3
                      : (c >> 3) == 0x1e ? 4
                                         : 0;
    // Also catches a character cut off by the end of the text, and must come before the loop
    // below, which reads len - 1 bytes further on.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      // Following bytes must have 10 as their top two bits.
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

class DistFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DistFile, Utf8WithoutBomWithLfLineEnds) {
  const std::string s = readSourceFile(std::string("dist/") + GetParam());
  // Fatal, because back() below may not be called on an empty string.
  ASSERT_FALSE(s.empty());
  // These three bytes are the UTF-8 byte order mark.
  EXPECT_NE(s.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(s.find('\r'), std::string::npos);
  EXPECT_EQ(s.back(), '\n');
  EXPECT_TRUE(validUtf8(s));
  EXPECT_EQ(s.find("&#"), std::string::npos);  // no numeric entities
  EXPECT_EQ(s.find("&atilde;"), std::string::npos);
  EXPECT_EQ(s.find("&hellip;"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Both, DistFile, ::testing::Values("index.html", "offline.js"),
                         [](const auto& info) {
                           // The names are mapped by hand because a gtest parameter name may not
                           // contain the dot of a file name.
                           return std::string(info.param) == "index.html" ? "IndexHtml"
                                                                          : "OfflineJs";
                         });

// Both style strings are matched as part of whole tags in StructureInOrder, so a change to a style
// in dist/index.html must be repeated here character by character.
const std::string kBodyStyle =
    "margin:0;display:grid;place-items:center;min-height:100vh;background:#faf7f2;color:#1d1b18;"
    "font:16px/1.5 system-ui,sans-serif;text-align:center";
const std::string kButtonStyle =
    "border:0;border-radius:999px;background:#1d1b18;color:#fff;font-weight:600;padding:12px 22px;"
    "font-size:15px;cursor:pointer";

TEST(IndexHtml, EllipsisOnceAsOneCharacter) {
  const std::string s = readSourceFile("dist/index.html");
  EXPECT_EQ(count(s, "\xE2\x80\xA6"), 1u);  // U+2026
  EXPECT_EQ(s.find("..."), std::string::npos);
  // Together with the count of one, this ties the only ellipsis to the end of the retry sentence.
  EXPECT_NE(s.find("Tentando de novo\xE2\x80\xA6</p>"), std::string::npos);
}

TEST(IndexHtml, StructureInOrder) {
  const std::string s = readSourceFile("dist/index.html");
  const std::vector<std::string> inOrder = {
      "<!DOCTYPE html>",
      "<html lang=\"pt-BR\">",
      "<head>",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
      "<title>Orvela</title>",
      "<!-- Aparece só quando não há internet: tenta abrir a plataforma de novo a cada 5 s. -->",
      "</head>",
      "<body style=\"" + kBodyStyle + "\">",
      "<main style=\"padding:24px;max-width:28rem\">",
      "<h1 style=\"font-size:28px;margin:0 0 8px\">Sem conexão</h1>",
      "<p style=\"color:#6b665e;margin:0 0 20px\">A Orvela abre assim que a internet voltar. "
      "Tentando de novo…</p>",
      "<button id=\"tentar\" style=\"" + kButtonStyle + "\">Tentar agora</button>",
      "</main>",
      "<script src=\"offline.js\"></script>",
      "</body>",
      "</html>",
  };
  // rfind with position 0 can match only at the very start, so this means "begins with".
  EXPECT_EQ(s.rfind("<!DOCTYPE html>", 0), 0u);
  // Moves past each piece once found, so the next one must come later in the file and cannot
  // overlap it.
  std::size_t at = 0;
  for (const std::string& piece : inOrder) {
    const std::size_t found = s.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + piece.size();
  }
  // Nothing but whitespace between the pieces: no other element, text or attribute.
  std::string rest = s;
  // The loop above has shown that each piece is present; its ASSERT matters here, since replace()
  // throws when given npos. Cutting each piece out once leaves only what the list does not
  // mention.
  for (const std::string& piece : inOrder) rest.replace(rest.find(piece), piece.size(), "");
  EXPECT_EQ(rest.find_first_not_of(" \n"), std::string::npos) << rest;
}

TEST(IndexHtml, NoInlineScriptNoEventHandlerAttributes) {
  const std::string s = readSourceFile("dist/index.html");
  EXPECT_EQ(count(s, "<script"), 1u);
  // With the count before it, this shows that the one script tag is the external one: an inline
  // script would raise the first count or lower this one.
  EXPECT_EQ(count(s, "<script src=\"offline.js\"></script>"), 1u);
  // Looks for whitespace, "on", letters and an equals sign, in any case, so both " onclick=" and "
  // OnLoad =" would be found, but " content=" is not.
  EXPECT_FALSE(std::regex_search(s, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)));
  EXPECT_EQ(s.find("javascript:"), std::string::npos);
  EXPECT_EQ(s.find("<style"), std::string::npos);
  EXPECT_EQ(s.find("<link"), std::string::npos);
  EXPECT_EQ(s.find("<img"), std::string::npos);
  EXPECT_EQ(s.find("<form"), std::string::npos);
  EXPECT_EQ(s.find("type="), std::string::npos);
}

TEST(IndexHtml, ScriptIsTheLastElementOfTheBody) {
  const std::string s = readSourceFile("dist/index.html");
  const std::size_t main = s.find("</main>");
  const std::size_t script = s.find("<script");
  const std::size_t scriptEnd = s.find("</script>");
  const std::size_t body = s.find("</body>");
  ASSERT_NE(main, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  EXPECT_LT(main, script);
  EXPECT_LT(scriptEnd, body);
  // The 9 is the length of "</script>", so the text taken starts right after the closing tag and
  // stops before "</body>".
  const std::string between = s.substr(scriptEnd + 9, body - scriptEnd - 9);
  EXPECT_EQ(between.find_first_not_of(" \n"), std::string::npos);
  // The next tag of any kind after the script must be the closing body tag.
  EXPECT_EQ(s.find('<', scriptEnd + 9), body);
}

TEST(OfflineJs, CommentListenerTimerAndNothingElse) {
  const std::string s = readSourceFile("dist/offline.js");
  const std::string comment =
      "// Sem conexão: tenta abrir a plataforma de novo a cada 5 s (arquivo à parte: a CSP do app "
      "não aceita script embutido).\n";
  // Includes the line end, so the comment must be the whole first line.
  EXPECT_EQ(s.rfind(comment, 0), 0u);
  const std::size_t listener =
      s.find("document.getElementById(\"tentar\").addEventListener(\"click\"");
  const std::size_t timer = s.find("setTimeout(");
  ASSERT_NE(listener, std::string::npos);
  ASSERT_NE(timer, std::string::npos);
  EXPECT_LT(listener, timer);
  EXPECT_EQ(count(s, "location.reload()"), 2u);
  EXPECT_EQ(count(s, "addEventListener"), 1u);
  EXPECT_EQ(count(s, "setTimeout"), 1u);
  // Searched from the timer onwards, so the 5000 ms delay cannot be matched by anything before
  // setTimeout.
  EXPECT_NE(s.find(", 5000)", timer), std::string::npos);
  // Plain substring search over the whole file, comment included: even a longer word containing
  // "eval" or "ipc" would fail.
  for (const char* banned :
       {"setInterval", "Storage", "indexedDB", "cookie", "fetch", "XMLHttpRequest", "__TAURI",
        "ipc", "invoke", "postMessage", "eval", "import"}) {
    EXPECT_EQ(s.find(banned), std::string::npos) << banned;
  }
  // DistFile requires the last byte to be a line end, so three of them mean exactly three lines.
  EXPECT_EQ(count(s, "\n"), 3u);  // the comment line and two statements
}

}  // namespace
}  // namespace orvela
