/*
 * Stores one zoom level per origin, in memory and, when there is a path, in a versioned JSON file.
 * Lookups and changes go through zoomOrigin, so all addresses of one origin share a level. load
 * fills the map once; set changes the map and then repeats the change on the file's current
 * content, whose levels replace those in memory. A level of 1 is stored as no entry.
 */
#include "host/core/site_zoom.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "host/core/atomic_file.h"
#include "host/url/url.h"

namespace orvela::host {

namespace {

constexpr int kZoomFileVersion = 1;
constexpr double kMinZoom = 0.3;
constexpr double kMaxZoom = 4.0;
constexpr double kSlack = 1e-3;

std::optional<std::string> zoomOrigin(std::string_view address) {
  auto url = parseUrl(address);
  if (!url) return std::nullopt;
  std::string origin = url->origin();
  // Opaque origins serialise as "null"; storing a level under that would share it among unrelated
  // pages.
  if (origin == "null") return std::nullopt;
  return origin;
}

bool usableLevel(double level) {
  return std::isfinite(level) && level >= kMinZoom - kSlack && level <= kMaxZoom + kSlack;
}

std::map<std::string, double, std::less<>> parseLevels(std::string_view text) {
  using nlohmann::json;
  std::map<std::string, double, std::less<>> out;
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // ends as an empty map.
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer() ||
      version->get<std::int64_t>() != kZoomFileVersion) {
    return out;
  }
  auto sites = doc.find("sites");
  if (sites == doc.end() || !sites->is_object()) return out;
  for (const auto& [origin, level] : sites->items()) {
    if (!level.is_number() || zoomOrigin(origin) != origin) continue;
    const double value = level.get<double>();
    if (usableLevel(value) && std::abs(value - 1.0) > kSlack) out[origin] = value;
  }
  return out;
}

}  // namespace

SiteZoom SiteZoom::load(std::string path) {
  SiteZoom zoom;
  zoom.path_ = std::move(path);
  if (zoom.path_.empty()) return zoom;
  if (auto text = readSmallFile(zoom.path_, kMaxFileBytes))
    zoom.levels_ = parseLevels(text.value());
  return zoom;
}

double SiteZoom::levelFor(std::string_view address) const {
  auto origin = zoomOrigin(address);
  if (!origin) return 1.0;
  auto it = levels_.find(*origin);
  return it == levels_.end() ? 1.0 : it->second;
}

Status SiteZoom::set(std::string_view address, double level) {
  auto origin = zoomOrigin(address);
  if (!origin || !usableLevel(level)) return {};
  // One change applied twice, to the levels in memory and to those read from the file.
  auto change = [&](std::map<std::string, double, std::less<>>& levels) {
    if (std::abs(level - 1.0) <= kSlack) {
      levels.erase(*origin);
    } else {
      levels[*origin] = level;
    }
  };
  // Done before the file is touched, so the level holds for this run even if writing fails.
  change(levels_);
  if (path_.empty()) return {};
  // What other instances on the profile set meanwhile is kept, this change made over it.
  return replaceUnderLock(path_, kMaxFileBytes, [&](std::string_view current) {
    auto merged = parseLevels(current);
    change(merged);
    levels_ = merged;
    nlohmann::json sites = nlohmann::json::object();
    for (const auto& [o, l] : merged) sites[o] = l;
    nlohmann::json doc = {{"version", kZoomFileVersion}, {"sites", std::move(sites)}};
    // With the default handler, dump throws on text that is not valid UTF-8; here such bytes are
    // replaced.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  });
}

}  // namespace orvela::host
