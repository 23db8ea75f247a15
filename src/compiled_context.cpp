/*
 * Fills a host context from the generated configuration, package information, window icons, access
 * table and asset table, one call for each part.
 */
#include "src/compiled_context.h"

#include "config/capabilities/generated_access.h"
#include "config/generated_context.h"

namespace orvela {

host::Context buildContext() {
  host::Context context;
  context.config = generated::config();
  context.package = generated::packageInfo();
  context.windowIcons = generated::windowIconPngs();
  context.access = generated::accessTable();
  context.assets = generated::assetTable();
  return context;
}

}  // namespace orvela
