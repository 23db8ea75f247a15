// The compiled-in asset table against the files of dist/.
#include <gtest/gtest.h>

#include "config/generated_context.h"
#include "tests/assets/test_support.h"

namespace orvela {
namespace {

using host::HashKind;
using host::HashSource;
using test::bytesOf;
using test::hashSourceOf;
using test::readSourceFile;

// Compares the table compiled into the program with the files of dist/ read from the source tree
// at run time, so a table generated from other contents shows up as a mismatch. The expected hash
// sources are computed by the test helper from those files, not taken from the table.
TEST(GeneratedTable, HoldsExactlyTheTwoFiles) {
  const host::AssetTable table = generated::assetTable();
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : table.entries()) paths.push_back(path);
  // Comparing vectors checks order and count too, so a file added to dist/ needs a change here.
  EXPECT_EQ(paths, (std::vector<std::string>{"/index.html", "/offline.js"}));
}

TEST(GeneratedTable, DecompressesToTheFilesBytes) {
  const host::AssetTable table = generated::assetTable();
  const std::string page = readSourceFile("dist/index.html");
  const std::string script = readSourceFile("dist/offline.js");
  // An unreadable file also reads as empty, so this stops the test before a misleading comparison.
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(table.lookup("/index.html"), bytesOf(page));
  EXPECT_EQ(table.lookup("/offline.js"), bytesOf(script));
}

TEST(GeneratedTable, EntriesAreStoredCompressed) {
  const host::AssetTable table = generated::assetTable();
  for (const auto& [path, bytes] : table.entries()) {
    const auto plain = table.lookup(path);
    ASSERT_TRUE(plain) << path;
    // Holds only for files that Brotli shrinks; a tiny or already compressed asset could fail
    // here.
    EXPECT_LT(bytes.size(), plain->size()) << path;
  }
}

TEST(GeneratedTable, GlobalHashSourceIsTheScriptsSha256) {
  const host::AssetTable table = generated::assetTable();
  const std::string expected = hashSourceOf(readSourceFile("dist/offline.js"));
  EXPECT_EQ(expected.size(), 53u);
  EXPECT_EQ(table.globalHashSources(), (std::vector<HashSource>{{HashKind::Script, expected}}));
}

TEST(GeneratedTable, PageMapHoldsTheOfflinePageWithAnEmptyList) {
  const host::AssetTable table = generated::assetTable();
  ASSERT_EQ(table.pageHashSources().size(), 1u);
  const auto it = table.pageHashSources().find("/index.html");
  ASSERT_NE(it, table.pageHashSources().end());
  // A page without inline elements is still listed, with an empty list.
  EXPECT_TRUE(it->second.empty());
}

TEST(GeneratedTable, HashSourcesForPages) {
  const host::AssetTable table = generated::assetTable();
  const std::vector<HashSource> one{
      {HashKind::Script, hashSourceOf(readSourceFile("dist/offline.js"))}};
  EXPECT_EQ(table.hashSourcesFor("/index.html"), one);
  // An unlisted page gets the same answer as one listed with nothing of its own.
  EXPECT_EQ(table.hashSourcesFor("/not-in-the-map.html"), one);
}

}  // namespace
}  // namespace orvela
