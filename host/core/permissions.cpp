/*
 * Settles permission requests from answers already given, words the question for the rest, and
 * keeps the answers in a JSON file. originOf reduces an address to an origin and keyOf a request
 * to a key; together they index the two-level map sites_. Writes go through update, which applies
 * a change in memory and then again over the file's current contents, with parse and serialise as
 * the two directions of the format. With an empty path the store works in memory alone.
 */
#include "host/core/permissions.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "host/core/atomic_file.h"
#include "host/url/url.h"

namespace orvela::host {

namespace {

using nlohmann::json;

constexpr int kFileVersion = 1;

// The origin answers are kept under; none for an opaque origin (local pages, data:, about:).
std::optional<std::string> originOf(std::string_view address) {
  auto url = parseUrl(address);
  if (!url) return std::nullopt;
  std::string origin = url->origin();
  // Opaque origins all serialise to the text "null"; used as a key, it would make unrelated pages
  // share one set of answers.
  if (origin == "null") return std::nullopt;
  return origin;
}

// The names answers have in the file; none for kinds that are asked every time.
std::optional<std::string> keyOf(PermissionKind kind, std::string_view detail) {
  switch (kind) {
    case PermissionKind::Notifications:
      return "notifications";
    case PermissionKind::Geolocation:
      return "geolocation";
    case PermissionKind::Camera:
      return "camera";
    case PermissionKind::Microphone:
      return "microphone";
    case PermissionKind::PointerLock:
      return "pointer-lock";
    case PermissionKind::ProtectedMedia:
      return "protected-media";
    case PermissionKind::Clipboard:
      return "clipboard-read";
    case PermissionKind::StorageAccess:
      // Without the embedded site's name the key would be the bare prefix, and one answer would
      // stand for every embedded site.
      if (detail.empty()) return std::nullopt;
      return "storage-access " + std::string(detail);
    case PermissionKind::CameraAndMicrophone:
    case PermissionKind::ScreenCapture:
    case PermissionKind::DeviceList:
    case PermissionKind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

// parse compares against these same two words, so a change here must be made there too, or written
// answers would be skipped when read back.
const char* answerText(PermissionAnswer answer) {
  return answer == PermissionAnswer::Allow ? "allow" : "block";
}

// What a kept answer is about, as the user reads it.
std::string describeKey(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"notifications", "Mostrar notificações"},
      {"geolocation", "Saber a sua localização"},
      {"camera", "Usar a sua câmera"},
      {"microphone", "Usar o seu microfone"},
      {"pointer-lock", "Esconder e controlar o ponteiro do mouse"},
      {"protected-media", "Tocar conteúdo protegido"},
      {"clipboard-read", "Ler o que você copiou"},
  };
  for (const auto& [name, text] : names)
    if (key == name) return std::string(text);
  constexpr std::string_view storage = "storage-access ";
  // The prefix is the one keyOf builds, trailing space included: "storage-access maps.example"
  // leaves "maps.example" and reads "Dados de maps.example dentro deste site".
  if (key.starts_with(storage)) {
    return "Dados de " + std::string(key.substr(storage.size())) + " dentro deste site";
  }
  // parse accepts any key whose value is a known answer, so one without a wording here is shown
  // under its raw name and can still be forgotten.
  return std::string(key);
}

}  // namespace

ButtonPlace placeQuestionButtons(BarRect atEnd, BarRect atStart, int pointerX, int pointerY) {
  // A hand that moves a little between two clicks still counts.
  constexpr int kMargin = 24;
  // Grows the rectangle by the margin on all four sides: buttons at x 100 with width 80 count as
  // near from x 76 to 203, as contains leaves out the far edge (76 + 128 = 204).
  auto near = [&](BarRect r) {
    return BarRect{r.x - kMargin, r.y - kMargin, r.width + 2 * kMargin, r.height + 2 * kMargin}
        .contains(pointerX, pointerY);
  };
  // When the pointer is near both places, moving would gain nothing, so the buttons stay at the
  // end.
  if (near(atEnd) && !near(atStart)) return ButtonPlace::Start;
  return ButtonPlace::End;
}

std::string siteName(std::string_view address) {
  // The origin's host, the one answers are kept under: a blob: page's is the origin it was made
  // by.
  auto origin = originOf(address);
  auto url = origin ? parseUrl(*origin) : std::nullopt;
  if (!url || url->hostname().empty() || url->hostKind() == UrlHostKind::Opaque) {
    return "Esta página";
  }
  return std::string(url->host());
}

bool hasSitePermissions(std::string_view address) {
  // An empty address yields the fallback name, so equality means the page has no host to show. The
  // fallback contains a space, which a real host can't, so no site collides with it.
  return siteName(address) != siteName("");
}

std::string sitePermissionsTitle(std::string_view address) {
  return "Permissões de " + siteName(address);
}

std::string keptAnswerText(const KeptAnswer& kept) {
  return kept.description + ": " +
         (kept.answer == PermissionAnswer::Allow ? "permitido" : "bloqueado");
}

std::string promptText(const PermissionRequest& request) {
  const std::string site = siteName(request.address);
  switch (request.kind) {
    case PermissionKind::Notifications:
      return site + " quer mostrar notificações.";
    case PermissionKind::Geolocation:
      return site + " quer saber a sua localização.";
    case PermissionKind::Camera:
      return site + " quer usar a sua câmera.";
    case PermissionKind::Microphone:
      return site + " quer usar o seu microfone.";
    case PermissionKind::CameraAndMicrophone:
      return site + " quer usar a sua câmera e o seu microfone.";
    case PermissionKind::ScreenCapture:
      return site + " quer ver o que está na sua tela.";
    case PermissionKind::DeviceList:
      return site + " quer saber que câmeras e microfones você tem.";
    case PermissionKind::PointerLock:
      return site + " quer esconder e controlar o ponteiro do mouse.";
    case PermissionKind::ProtectedMedia:
      return site + " quer tocar conteúdo protegido.";
    case PermissionKind::StorageAccess:
      return request.detail + " quer usar os seus dados dentro de " + site + ".";
    case PermissionKind::Clipboard:
      return site + " quer ler o que você copiou.";
    case PermissionKind::Other:
      break;
  }
  return site + " pede uma permissão deste computador.";
}

PermissionStore::Sites PermissionStore::parse(std::string_view text) {
  // Anything may be in the file (another version, another program, a damaged disk): what is not
  // what this program writes is skipped, and nothing here may throw.
  Sites out;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  auto version = doc.find("version");
  // The type is tested before get, which throws on a value that isn't a number. A version written
  // as "1" or 1.0 fails the test too, the latter being a float.
  if (version == doc.end() || !version->is_number_integer() ||
      version->get<std::int64_t>() != kFileVersion) {
    return out;
  }
  auto sites = doc.find("sites");
  if (sites == doc.end() || !sites->is_object()) return out;
  for (const auto& [origin, answers] : sites->items()) {
    // Only what this program would have written: an origin it would key by, known answers.
    if (!answers.is_object() || originOf(origin) != origin) continue;
    for (const auto& [key, value] : answers.items()) {
      if (!value.is_string()) continue;
      if (value == "allow") out[origin][key] = PermissionAnswer::Allow;
      if (value == "block") out[origin][key] = PermissionAnswer::Block;
    }
  }
  return out;
}

PermissionStore PermissionStore::load(std::string path) {
  PermissionStore store;
  store.path_ = std::move(path);
  if (store.path_.empty()) return store;
  if (auto text = readSmallFile(store.path_, kMaxFileBytes)) store.sites_ = parse(text.value());
  return store;
}

// With a file, change can run twice, on sites_ and on the freshly parsed contents, so it must suit
// either map and must not consume what it captures. The first run keeps the answer in force for
// this run of the program even if the file can't be written.
Status PermissionStore::update(const std::function<void(Sites&)>& change) {
  change(sites_);
  if (path_.empty()) return {};
  // Another instance on the same profile may have answered since this one read the file: its
  // answers are kept, this change made over them.
  return replaceUnderLock(path_, kMaxFileBytes, [&](std::string_view current) {
    Sites merged = parse(current);
    change(merged);
    // serialise reads sites_, so the merged map has to be in place before it is called. This is
    // also how answers from other instances reach this one.
    sites_ = std::move(merged);
    return serialise();
  });
}

std::optional<PermissionAnswer> PermissionStore::find(std::string_view origin,
                                                      std::string_view key) const {
  auto site = sites_.find(origin);
  if (site == sites_.end()) return std::nullopt;
  auto answer = site->second.find(key);
  if (answer == site->second.end()) return std::nullopt;
  return answer->second;
}

std::optional<PermissionAnswer> PermissionStore::settled(const PermissionRequest& request) const {
  auto origin = originOf(request.address);
  if (!origin) return std::nullopt;
  switch (request.kind) {
    case PermissionKind::DeviceList: {
      // Device names go with the devices: a site the user let use one may see their names.
      bool granted = find(*origin, "camera") == PermissionAnswer::Allow ||
                     find(*origin, "microphone") == PermissionAnswer::Allow;
      // This kind is settled either way, so it is not left open for a question: camera allowed and
      // microphone blocked gives Allow, nothing kept gives Block.
      return granted ? PermissionAnswer::Allow : PermissionAnswer::Block;
    }
    case PermissionKind::CameraAndMicrophone: {
      auto camera = find(*origin, "camera");
      auto microphone = find(*origin, "microphone");
      // One refusal settles the pair, even if the other device has no answer yet. Camera allowed
      // with no microphone answer stays open, and remembering the reply then overwrites both keys.
      if (camera == PermissionAnswer::Block || microphone == PermissionAnswer::Block) {
        return PermissionAnswer::Block;
      }
      if (camera && microphone) return PermissionAnswer::Allow;
      return std::nullopt;
    }
    default:
      break;
  }
  auto key = keyOf(request.kind, request.detail);
  if (!key) return std::nullopt;
  return find(*origin, *key);
}

Status PermissionStore::remember(const PermissionRequest& request, PermissionAnswer answer) {
  auto origin = originOf(request.address);
  if (!origin) return {};
  std::vector<std::string> keys;
  if (request.kind == PermissionKind::CameraAndMicrophone) {
    // The pair is kept as two separate answers, so a later request for the camera alone is settled
    // by it, and each can be forgotten separately.
    keys = {"camera", "microphone"};
  } else if (auto key = keyOf(request.kind, request.detail)) {
    keys = {*key};
  }
  if (keys.empty()) return {};
  return update([&](Sites& sites) {
    for (const auto& key : keys) sites[*origin][key] = answer;
  });
}

std::vector<KeptAnswer> PermissionStore::answersFor(std::string_view address) const {
  std::vector<KeptAnswer> out;
  auto origin = originOf(address);
  if (!origin) return out;
  auto site = sites_.find(*origin);
  if (site == sites_.end()) return out;
  for (const auto& [key, answer] : site->second) {
    out.push_back({key, describeKey(key), answer});
  }
  return out;
}

Status PermissionStore::forget(std::string_view address, std::string_view key) {
  auto origin = originOf(address);
  if (!origin) return {};
  return update([&](Sites& sites) {
    // operator[] would add an empty site to a map that lacks it. The file and memory may differ,
    // so either run of this change can find nothing.
    auto site = sites.find(*origin);
    if (site == sites.end()) return;
    if (auto it = site->second.find(key); it != site->second.end()) site->second.erase(it);
    if (site->second.empty()) sites.erase(site);
  });
}

std::vector<std::string> PermissionStore::notificationOrigins(PermissionAnswer answer) const {
  std::vector<std::string> out;
  for (const auto& [origin, answers] : sites_) {
    if (auto it = answers.find("notifications"); it != answers.end() && it->second == answer) {
      out.push_back(origin);
    }
  }
  return out;
}

std::string PermissionStore::serialise() const {
  json sites = json::object();
  for (const auto& [origin, answers] : sites_) {
    json entry = json::object();
    for (const auto& [key, answer] : answers) entry[key] = answerText(answer);
    sites[origin] = std::move(entry);
  }
  json doc = {{"version", kFileVersion}, {"sites", std::move(sites)}};
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default one would throw in the
  // middle of an update.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace orvela::host
