// AssetTable::lookup and hashSourcesFor on small tables built here from bytes compressed here.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/assets/asset_table.h"

namespace orvela::host {
namespace {

// Tests decompression and hash-source lists on tables whose contents are made here: a text is
// compressed with the Brotli encoder, put in a table, and lookup must return the plain bytes.
// Streams that are cut or followed by extra bytes must give an empty optional, not partial output.
// The table is built from its entries, the global sources and the per-page sources, in that order,
// and the hash-source tests leave the entries empty.
std::vector<std::uint8_t> bytesOf(std::string_view s) {
  return {s.begin(), s.end()};
}

std::vector<std::uint8_t> brotli(std::string_view text, int quality = 11) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  // Goes in as the buffer's capacity and comes back as the stream's length, which the resize below
  // relies on.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

const std::string kPage = "<!DOCTYPE html><title>t</title><p>Olá, página de teste…</p>\n";
const std::string kScript = "setTimeout(() => location.reload(), 5000);\n";

class LookupTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> page_ = brotli(kPage);
  std::vector<std::uint8_t> script_ = brotli(kScript);
  // Members are initialised in declaration order, so page_ and script_ must stay above the table
  // that is built from them.
  AssetTable table_{{{"/index.html", page_}, {"/offline.js", script_}}, {}, {}};
};

TEST_F(LookupTest, BothPathsGiveTheirBytesExactly) {
  EXPECT_EQ(table_.lookup("/index.html"), bytesOf(kPage));
  EXPECT_EQ(table_.lookup("/offline.js"), bytesOf(kScript));
}

TEST_F(LookupTest, MatchIsExact) {
  // Lookup does no trimming, case folding, percent-decoding or slash clean-up. Turning "" and "/"
  // into the page is the work of assetPathForRequest.
  for (std::string_view path :
       {"index.html", "/INDEX.HTML", "/index", "/index.html ", " /index.html", "//index.html",
        "/index.html/", "/index%2Ehtml", "", "/"}) {
    EXPECT_FALSE(table_.lookup(path).has_value()) << path;
  }
}

TEST_F(LookupTest, EachCallGivesANewBuffer) {
  // Writing into the first result must not show in the second, as it would if both shared one
  // buffer.
  auto a = table_.lookup("/offline.js");
  ASSERT_TRUE(a);
  (*a)[0] = 'X';
  EXPECT_EQ(table_.lookup("/offline.js"), bytesOf(kScript));
}

TEST(Lookup, EmptyFileRoundTrips) {
  const auto empty = brotli("");
  AssetTable table({{"/empty.txt", empty}}, {}, {});
  // An empty file is a present optional holding no bytes, unlike a failed lookup, which holds
  // nothing.
  EXPECT_EQ(table.lookup("/empty.txt"), std::vector<std::uint8_t>{});
}

TEST(Lookup, LargeFileNeedingSeveralOutputBuffersRoundTrips) {
  std::string big;
  // The multiplier scatters the numbers so that neighbouring lines differ: i = 1 gives 7919 and i
  // = 2 gives 15838 % 10007 = 5831. About 27,000 lines are needed, so the product stays within
  // int.
  for (int i = 0; big.size() < 300000; ++i)
    big += "linha " + std::to_string(i * 7919 % 10007) + "\n";
  const auto stream = brotli(big, 5);
  AssetTable table({{"/big.txt", stream}}, {}, {});
  EXPECT_EQ(table.lookup("/big.txt"), bytesOf(big));
}

TEST(Lookup, CutStreamGivesNothing) {
  const auto full = brotli(kPage);
  ASSERT_GT(full.size(), 4u);
  // Tries every proper prefix, from no bytes to all but the last, so text already decoded before
  // the cut must be dropped as well.
  for (std::size_t keep = 0; keep < full.size(); ++keep) {
    const std::vector<std::uint8_t> cut(full.begin(),
                                        full.begin() + static_cast<std::ptrdiff_t>(keep));
    AssetTable table({{"/index.html", cut}}, {}, {});
    EXPECT_FALSE(table.lookup("/index.html").has_value())
        << "kept " << keep << " of " << full.size();
  }
}

TEST(Lookup, CorruptedStreamsAreRefused) {
  // Brotli has no checksum, so a flipped bit may still leave a valid stream (of other bytes);
  // most flips break the stream, and those must give nothing.
  const auto full = brotli(kPage);
  int refused = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    // The first two masks flip one bit and the last flips all eight.
    for (std::uint8_t mask : {0x01, 0x10, 0xff}) {
      auto bad = full;
      bad[i] ^= mask;
      AssetTable table({{"/index.html", bad}}, {}, {});
      const auto got = table.lookup("/index.html");
      if (!got) ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(Lookup, GarbageAndTrailingBytesGiveNothing) {
  const std::vector<std::uint8_t> garbage = bytesOf("definitely not brotli");
  auto trailing = brotli(kPage);
  // The stream before this byte is complete, so reaching its end is not enough: lookup must also
  // find that no input is left over.
  trailing.push_back(0x00);
  AssetTable table({{"/garbage", garbage}, {"/trailing", trailing}}, {}, {});
  EXPECT_FALSE(table.lookup("/garbage").has_value());
  EXPECT_FALSE(table.lookup("/trailing").has_value());
}

TEST(Lookup, ReservedWindowSizeIsRefused) {
  // RFC 7932 9.1: the WBITS code 0010001 (first byte 0x11) is reserved.
  auto bad = brotli(kPage);
  // Replaces the low seven bits and keeps the top one, so a first byte of 0x8B would become 0x91.
  bad[0] = static_cast<std::uint8_t>((bad[0] & 0x80) | 0x11);
  AssetTable table({{"/x", bad}}, {}, {});
  EXPECT_FALSE(table.lookup("/x").has_value());
}

const HashSource kScriptA{HashKind::Script,
                          "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
const HashSource kScriptB{HashKind::Script,
                          "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"};
const HashSource kStyleC{HashKind::Style, "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='"};

TEST(HashSourcesFor, GlobalThenThePagesOwnList) {
  AssetTable table({}, {kScriptA}, {{"/index.html", {}}, {"/other.html", {kStyleC, kScriptB}}});
  EXPECT_EQ(table.hashSourcesFor("/index.html"), (std::vector<HashSource>{kScriptA}));
  // Global sources come first, then the page's own in their listed order, not grouped by kind.
  EXPECT_EQ(table.hashSourcesFor("/other.html"),
            (std::vector<HashSource>{kScriptA, kStyleC, kScriptB}));
}

TEST(HashSourcesFor, UnlistedPageGetsTheGlobalListAlone) {
  AssetTable table({}, {kScriptA, kStyleC}, {{"/index.html", {kScriptB}}});
  EXPECT_EQ(table.hashSourcesFor("/unlisted.html"), (std::vector<HashSource>{kScriptA, kStyleC}));
  // Page keys are matched exactly, as asset paths are: another case or a lost slash makes the page
  // unlisted.
  EXPECT_EQ(table.hashSourcesFor("/INDEX.HTML"), (std::vector<HashSource>{kScriptA, kStyleC}));
  EXPECT_EQ(table.hashSourcesFor("index.html"), (std::vector<HashSource>{kScriptA, kStyleC}));
}

TEST(HashSourcesFor, EmptyTableGivesNothing) {
  AssetTable table;
  EXPECT_TRUE(table.hashSourcesFor("/index.html").empty());
  EXPECT_FALSE(table.lookup("/index.html").has_value());
}

}  // namespace
}  // namespace orvela::host
