// serveLocalRequest: the compiled-in table under the compiled-in policy, and small tables.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "config/generated_context.h"
#include "tests/assets/test_support.h"

namespace orvela::host {
namespace {

using test::bytesOf;
using test::hashSourceOf;
using test::readSourceFile;

// Checks how a request path becomes a response: the query and fragment are cut off, the path is
// looked up, the content type follows from the extension, and an HTML page also gets the policy
// with its hash sources joined in. ServeOurs uses the compiled-in table and configuration against
// the files of dist/, while the Serve tests build small tables for cases the real one lacks. A
// missing path and an entry that cannot be decompressed both end as a 404 with an empty body and
// no policy.
class ServeOurs : public ::testing::Test {
 protected:
  AssetTable table_ = generated::assetTable();
  Config config_ = generated::config();
  std::string page_ = readSourceFile("dist/index.html");
  std::string script_ = readSourceFile("dist/offline.js");
  // Uses script_, so it must stay declared after it. The hash lands at the very end because
  // script-src is the last directive of the configured policy.
  std::string expectedPolicy_ =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " +
      hashSourceOf(script_);
};

TEST_F(ServeOurs, RootFormsGiveTheOfflinePage) {
  // Once cut at the first ? or #, each of these is "", "/" or "/index.html".
  for (std::string_view path :
       {"", "/", "/?x#y", "/?", "/#", "/#frag", "?a=1", "/index.html", "/index.html?x=1#y"}) {
    const LocalResponse r = serveLocalRequest(table_, config_.contentSecurityPolicy, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.contentType, "text/html") << path;
    EXPECT_EQ(r.body, bytesOf(page_)) << path;
    ASSERT_TRUE(r.contentSecurityPolicy) << path;
    EXPECT_EQ(*r.contentSecurityPolicy, expectedPolicy_) << path;
  }
}

TEST_F(ServeOurs, PageHeaderIsExact) {
  const LocalResponse r = serveLocalRequest(table_, config_.contentSecurityPolicy, "/");
  ASSERT_TRUE(r.contentSecurityPolicy);
  EXPECT_EQ(*r.contentSecurityPolicy, expectedPolicy_);
  // The configured policy has 71 characters, then come one space and the 53 of a quoted SHA-256
  // source.
  EXPECT_EQ(r.contentSecurityPolicy->size(), 71u + 1 + 53);
  // style-src keeps 'unsafe-inline' and gets no hash or nonce.
  EXPECT_NE(r.contentSecurityPolicy->find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_EQ(r.contentSecurityPolicy->find("nonce"), std::string::npos);
}

TEST_F(ServeOurs, ScriptIsJavascriptWithoutPolicy) {
  // The suffix is dropped before both the lookup and the choice of type, so "/offline.js?v=2" is
  // still JavaScript.
  for (std::string_view path : {"/offline.js", "/offline.js?v=2", "/offline.js#x"}) {
    const LocalResponse r = serveLocalRequest(table_, config_.contentSecurityPolicy, path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/javascript");
    EXPECT_EQ(r.body, bytesOf(script_));
    EXPECT_FALSE(r.contentSecurityPolicy.has_value());
  }
}

TEST_F(ServeOurs, MissingPathsAre404WithNothing) {
  // No missing slash is added, and escapes stay as they are: %69 is the letter i, yet
  // "/%69ndex.html" does not find the page. The folder name dist is not part of an asset path.
  for (std::string_view path : {"/missing", "/index", "/INDEX.HTML", "index.html", "offline.js",
                                "/offline.js/", "/dist/index.html", "/%69ndex.html", "//"}) {
    const LocalResponse r = serveLocalRequest(table_, config_.contentSecurityPolicy, path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(r.contentType.empty()) << path;
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_FALSE(r.contentSecurityPolicy.has_value()) << path;
  }
}

TEST_F(ServeOurs, WithoutHashSourcesThePolicyIsAsConfigured) {
  // The final false leaves the hash sources out; the page itself is still served.
  const LocalResponse r = serveLocalRequest(table_, config_.contentSecurityPolicy, "/", false);
  ASSERT_TRUE(r.contentSecurityPolicy);
  EXPECT_EQ(*r.contentSecurityPolicy, config_.contentSecurityPolicy);
}

TEST_F(ServeOurs, BlankPolicyGivesNoHeader) {
  // A policy of spaces alone counts as none, and the table's global script hash does not bring a
  // header into being.
  const LocalResponse r = serveLocalRequest(table_, "  ", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.contentSecurityPolicy.has_value());
}

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  // Capacity on the way in, length of the stream on the way out.
  std::size_t size = out.size();
  BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(Serve, ContentTypesByExtension) {
  const auto any = brotli("x");
  // The entries share one stream, since only the path decides the type. A dot in a folder name is
  // no extension, and the extension's case is ignored even though the lookup itself is
  // case-sensitive.
  AssetTable table({{"/a.css", any},
                    {"/a.json", any},
                    {"/a.svg", any},
                    {"/a.png", any},
                    {"/a.bin", any},
                    {"/noext", any},
                    {"/dir.d/file", any},
                    {"/UP.HTML", any},
                    {"/sub/page.html", any}},
                   {}, {});
  const std::pair<const char*, const char*> cases[] = {{"/a.css", "text/css"},
                                                       {"/a.json", "application/json"},
                                                       {"/a.svg", "image/svg+xml"},
                                                       {"/a.png", "image/png"},
                                                       {"/a.bin", "application/octet-stream"},
                                                       {"/noext", "application/octet-stream"},
                                                       {"/dir.d/file", "application/octet-stream"},
                                                       {"/UP.HTML", "text/html"},
                                                       {"/sub/page.html", "text/html"}};
  for (const auto& [path, type] : cases) {
    const LocalResponse r = serveLocalRequest(table, "default-src 'self'", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.contentType, type) << path;
    // The policy goes out with HTML only, which here means the last two rows.
    EXPECT_EQ(r.contentSecurityPolicy.has_value(), std::string_view(type) == "text/html") << path;
  }
}

TEST(Serve, UndecodableEntryIs404) {
  auto cut = brotli("<p>some page text that is long enough</p>");
  // Without its last byte the stream is incomplete, so the path is found but lookup yields
  // nothing.
  cut.pop_back();
  AssetTable table({{"/index.html", cut}}, {}, {});
  const LocalResponse r = serveLocalRequest(table, "default-src 'self'", "/");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.contentSecurityPolicy.has_value());
}

TEST(Serve, PagesOwnSourcesJoinTheGlobalOnes) {
  const auto any = brotli("<p>x</p>");
  const HashSource g{HashKind::Script, "'sha256-G'"};
  const HashSource p{HashKind::Style, "'sha256-P'"};
  AssetTable table({{"/index.html", any}, {"/b.html", any}}, {g}, {{"/b.html", {p}}});
  // The policy has no script-src or style-src, so each is created with the 'self' of default-src
  // before the hash. In CSP a specific directive replaces default-src, so without that copy the
  // page's own files would be blocked.
  EXPECT_EQ(*serveLocalRequest(table, "default-src 'self'", "/b.html").contentSecurityPolicy,
            "default-src 'self'; script-src 'self' 'sha256-G'; style-src 'self' 'sha256-P'");
  // This page is not in the per-page map, so it gets the global script source and no style-src is
  // created.
  EXPECT_EQ(*serveLocalRequest(table, "default-src 'self'", "/").contentSecurityPolicy,
            "default-src 'self'; script-src 'self' 'sha256-G'");
}

TEST(AssetPathForRequest, Mapping) {
  EXPECT_EQ(assetPathForRequest(""), "/index.html");
  EXPECT_EQ(assetPathForRequest("/"), "/index.html");
  EXPECT_EQ(assetPathForRequest("/?x#y"), "/index.html");
  // The cut is at whichever mark comes first; a ? after the # belongs to the fragment.
  EXPECT_EQ(assetPathForRequest("#y?x"), "/index.html");
  EXPECT_EQ(assetPathForRequest("/offline.js?x"), "/offline.js");
  EXPECT_EQ(assetPathForRequest("/a%20b"), "/a%20b");
  // Only an empty path or the bare root becomes the index page; a subfolder does not.
  EXPECT_EQ(assetPathForRequest("/a/b/"), "/a/b/");
}

}  // namespace
}  // namespace orvela::host
