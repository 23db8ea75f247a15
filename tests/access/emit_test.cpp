// Linked with a table gen-access generated from fixtures/cap-odd.json in place of the program's.

#include <gtest/gtest.h>

#include "config/capabilities/generated_access.h"
#include "tests/access/support.h"
#include "tools/gen-access/resolve.h"

namespace orvela {
namespace {

TEST(AccessEmit, GeneratedSourceHoldsWhatWasResolved) {
  const std::vector<std::filesystem::path> cataloguePaths{testing::fixture("demo.json")};
  const std::vector<std::filesystem::path> capabilityPaths{testing::fixture("cap-odd.json")};
  auto catalogueFiles = genaccess::readSourceFiles(cataloguePaths);
  ASSERT_TRUE(catalogueFiles.ok()) << catalogueFiles.error().message;
  auto catalogue = genaccess::loadCatalogue(catalogueFiles.value());
  ASSERT_TRUE(catalogue.ok()) << catalogue.error().message;
  auto capabilityFiles = genaccess::readSourceFiles(capabilityPaths);
  ASSERT_TRUE(capabilityFiles.ok()) << capabilityFiles.error().message;
  auto resolved = genaccess::resolveCapabilities(catalogue.value(), capabilityFiles.value());
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;

  const host::AccessTable compiled = generated::accessTable();
  EXPECT_EQ(compiled.allowed, resolved.value().allowed);
  EXPECT_EQ(compiled.denied, resolved.value().denied);
  ASSERT_EQ(compiled.allowed.count("demo|ping"), 1u);
  // The NUL inside a pattern survives as a byte, not as the end of the text.
  EXPECT_EQ(compiled.allowed.at("demo|ping")[0].windows.back(), std::string("nul\0byte", 8));
}

}  // namespace
}  // namespace orvela
