// The gen-assets generator: its inline-element scanner, its hash sources, and a run of the tool
// on a folder made here (a changed byte changes the hash source).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/assets/test_support.h"
#include "tools/gen-assets/inline_sources.h"

namespace orvela {
namespace {

namespace fs = std::filesystem;
using gen::findInlineElements;
using gen::sha256HashSource;

// Tests the generator at two levels: its scanner and hash function are called directly, then the
// built tool is run as a child process on a folder made for the test. The folder tests write files
// under dist, run the tool and search the text of the C++ file it emits, so they depend on the
// exact spelling of the emitted initialisers. The expected hashes in those runs come from
// sha256HashSource, which the first test pins to fixed strings.
TEST(GenAssetsHash, KnownVectors) {
  EXPECT_EQ(sha256HashSource(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256HashSource("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // The length is the same for every input: 8 characters of 'sha256- with its quote, 44 of base64
  // for 32 digest bytes, and the closing quote make 53.
  EXPECT_EQ(sha256HashSource("x").size(), 53u);
}

TEST(GenAssetsInline, OurPageHasNone) {
  EXPECT_TRUE(findInlineElements(test::readSourceFile("dist/index.html")).empty());
}

TEST(GenAssetsInline, FindsInlineScriptsAndStylesOnly) {
  // Only three elements count. The commented-out script, the one with src, the longer tag name
  // scripts and the style attribute must be passed over, while tag case and a quoted > inside an
  // attribute must not confuse the scan.
  const std::string html =
      "<!DOCTYPE html><html><head>"
      "<STYLE media=\"x\">p{color:red}</style>"
      "<!-- <script>ignored()</script> -->"
      "<script src=\"a.js\"></script>"
      "<script type='module' data-x=\"a>b\">run(1)</SCRIPT>"
      "<scripts>not a script</scripts>"
      "<script>\n  two()\n</script>"
      "</head><body style=\"x\"></body></html>";
  const auto found = findInlineElements(html);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_FALSE(found[0].script);
  EXPECT_EQ(found[0].text, "p{color:red}");
  EXPECT_TRUE(found[1].script);
  EXPECT_EQ(found[1].text, "run(1)");
  EXPECT_TRUE(found[2].script);
  EXPECT_EQ(found[2].text, "\n  two()\n");
}

class GenAssetsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; remove_all clears what
    // an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("orvela-gen-assets-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "dist" / "sub");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& relative, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // tool starts.
    std::ofstream(dir_ / "dist" / relative, std::ios::binary) << content;
  }
  std::string run() {
    const fs::path out = dir_ / "out.cpp";
    const std::string cmd = std::string("'") + ORVELA_GEN_ASSETS + "' --dist '" +
                            (dir_ / "dist").string() + "' --out '" + out.string() + "'";
    // EXPECT, because ASSERT returns void and cannot be used in a function that returns a string.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(GenAssetsRun, EntriesAndHashSources) {
  write("index.html", "<p>x</p><script src=\"app.js\"></script>\n");
  write("app.js", "go();\n");
  write("sub/inline.html", "<style>b{}</style><script>hi()</script>");
  const std::string out = run();
  EXPECT_NE(out.find("{\"/index.html\", std::span"), std::string::npos);
  EXPECT_NE(out.find("{\"/app.js\", std::span"), std::string::npos);
  EXPECT_NE(out.find("{\"/sub/inline.html\", std::span"), std::string::npos);
  EXPECT_NE(out.find("{host::HashKind::Script, \"" + sha256HashSource("go();\n").substr(0) + "\"}"),
            std::string::npos);
  EXPECT_NE(out.find("{\"/index.html\", {}}"), std::string::npos);
  // A page's own sources keep document order, here the style before the script.
  EXPECT_NE(
      out.find("{\"/sub/inline.html\", {{host::HashKind::Style, \"" + sha256HashSource("b{}") +
               "\"}, {host::HashKind::Script, \"" + sha256HashSource("hi()") + "\"}, }}"),
      std::string::npos);
}

TEST_F(GenAssetsRun, OneChangedByteChangesTheHashSource) {
  write("index.html", "<script src=\"offline.js\"></script>\n");
  write("offline.js", "setTimeout(() => location.reload(), 5000);\n");
  const std::string before = run();
  write("offline.js", "setTimeout(() => location.reload(), 5001);\n");
  const std::string after = run();
  const std::string oldHash = sha256HashSource("setTimeout(() => location.reload(), 5000);\n");
  const std::string newHash = sha256HashSource("setTimeout(() => location.reload(), 5001);\n");
  EXPECT_NE(before.find(oldHash), std::string::npos);
  // The old hash must be gone, not merely joined by the new one.
  EXPECT_EQ(after.find(oldHash), std::string::npos);
  EXPECT_NE(after.find(newHash), std::string::npos);
}

TEST_F(GenAssetsRun, EmptyFolderFails) {
  // SetUp creates this folder and nothing is written to it, so it exists but holds no files.
  const fs::path empty = dir_ / "dist" / "sub";
  const std::string cmd = std::string("'") + ORVELA_GEN_ASSETS + "' --dist '" + empty.string() +
                          "' --out '" + (dir_ / "o.cpp").string() + "' 2>'" +
                          (dir_ / "err.txt").string() + "'";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::ifstream in(dir_ / "err.txt");
  const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(said.find("no files in " + empty.string()), std::string::npos) << said;
}

}  // namespace
}  // namespace orvela
