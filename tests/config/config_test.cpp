// The compiled-in configuration record and package information.
#include <gtest/gtest.h>

#include "config/generated_context.h"

namespace orvela {
namespace {

// The expected values are literals, so a deliberate change to the record has to be repeated here.
TEST(GeneratedConfig, Values) {
  const host::Config c = generated::config();
  EXPECT_EQ(c.productName, "Orvela");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "br.com.orvela.app");
  EXPECT_EQ(c.contentSecurityPolicy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
  // The three directives with their separators take 19, 34 and 18 bytes, which makes 71; an edit
  // to the policy text changes this number too.
  EXPECT_EQ(c.contentSecurityPolicy.size(), 71u);
  EXPECT_FALSE(c.devContentSecurityPolicy.has_value());
  EXPECT_TRUE(c.addHashSourcesToPolicy);
  EXPECT_FALSE(c.freezePrototype);
  EXPECT_TRUE(c.extraHeaders.empty());
  EXPECT_FALSE(c.assetProtocolEnabled);
  EXPECT_TRUE(c.assetProtocolScope.empty());
  EXPECT_FALSE(c.withGlobalApi);
  EXPECT_TRUE(c.pluginSettings.empty());
  EXPECT_EQ(c.frontendDist, "../dist");
  // Vector equality compares order as well as content, so moving an icon within the list fails
  // this check.
  EXPECT_EQ(c.iconFiles, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                   "icons/128x128@2x.png", "icons/icon.ico",
                                                   "icons/icon.icns"}));
}

TEST(GeneratedPackageInfo, Values) {
  const host::PackageInfo p = generated::packageInfo();
  EXPECT_EQ(p.name, "Orvela");
  EXPECT_EQ(p.version, (host::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(p.version.toString(), "0.1.0");
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Orvela para Windows, Mac e Linux");
  EXPECT_EQ(p.packageName, "orvela");
}

// Compares the two generated functions with each other instead of with literals, so it still holds
// after a version bump and fails only when the two disagree.
TEST(GeneratedPackageInfo, NameAndVersionComeFromTheRecord) {
  EXPECT_EQ(generated::packageInfo().name, generated::config().productName);
  EXPECT_EQ(generated::packageInfo().version.toString(), generated::config().version);
}

}  // namespace
}  // namespace orvela
