#pragma once
// The zoom the user chose per site, kept across runs.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/base/result.h"

namespace orvela::host {

// The zoom the user chose per site (per origin), kept across runs in a file of the program's
// own ("zoom.json" beside the permissions). Anything in the file that is not what this program
// writes is skipped; nothing read from it ends the program. Instances on one profile merge their
// changes under the file's lock.
class SiteZoom {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 10;

  // An empty path keeps levels for this run only.
  static SiteZoom load(std::string path);
  // 1 for a site with no level of its own, and for addresses without an origin of their own.
  double levelFor(std::string_view address) const;
  // Keeps level for the address's site; 1 forgets it.
  Status set(std::string_view address, double level);

 private:
  std::string path_;
  std::map<std::string, double, std::less<>> levels_;
};

}  // namespace orvela::host
