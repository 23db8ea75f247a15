/*
 * Tests membership by binary search, so the catalogue must stay sorted.
 */
#include "host/access/catalogue.h"

#include <algorithm>

namespace orvela::host {

bool isCatalogueCommand(std::string_view command) {
  return std::ranges::binary_search(catalogueCommands(), command);
}

}  // namespace orvela::host
