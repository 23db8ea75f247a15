#pragma once
// What pages ask the user for (notifications, location, camera, ...), what the window asks,
// and the answers remembered per site in a file of the program's own. Nothing is granted
// without the user: a request that is neither remembered nor answered is refused.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"

namespace orvela::host {

enum class PermissionKind {
  Notifications,
  Geolocation,
  Camera,
  Microphone,
  CameraAndMicrophone,
  ScreenCapture,  // asked every time, never remembered
  DeviceList,     // names of cameras and microphones: follows the site's camera or microphone
  PointerLock,
  ProtectedMedia,  // encrypted media (a content decryption module)
  StorageAccess,   // an embedded site's own cookies and storage; detail names it
  Clipboard,       // reading the clipboard
  Other,           // anything else the engine raises: asked every time
};

enum class PermissionAnswer { Allow, Block };

struct PermissionRequest {
  PermissionKind kind = PermissionKind::Other;
  std::string address;  // the address of the top-level page that asks
  std::string detail;   // StorageAccess: the embedded site's domain
};

inline constexpr const char* kAllowLabel = "Permitir";
inline constexpr const char* kBlockLabel = "Bloquear";

// A question ignores the user's input for this long after it is shown: a press meant for the
// page (the second click of a double-click on a button under the question) must not answer it.
inline constexpr std::chrono::milliseconds kQuestionInputDelay{700};

// When a question shown at `shown` may take the user's answer.
inline bool questionTakesInput(std::chrono::steady_clock::time_point shown,
                               std::chrono::steady_clock::time_point now) {
  return now - shown >= kQuestionInputDelay;
}

struct BarRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

enum class ButtonPlace { End, Start };

// Where a question's buttons go in its bar: at the end, as every bar has them, unless the
// pointer's last position is over that place (a page can put its own button there and ask on
// a press); then at the start, when the pointer is not over that place too. atEnd and atStart
// are where the buttons would be; a margin around them counts as over.
ButtonPlace placeQuestionButtons(BarRect atEnd, BarRect atStart, int pointerX, int pointerY);

// The site as the user reads it: its host, with the port when there is one ("app.orvela.com.br",
// "127.0.0.1:8080"); the host of the origin answers are kept under (a blob: page's is its
// creator's), "Esta página" for an address whose origin has no host.
std::string siteName(std::string_view address);

// The question the window asks, naming the site.
std::string promptText(const PermissionRequest& request);

// One answer kept for a site: its name in the file, what it is about as the user reads it
// ("Saber a sua localização"), and the answer.
struct KeptAnswer {
  std::string key;
  std::string description;
  PermissionAnswer answer;
};

// The place to change a kept answer: an entry of the page's context menu that lists what the
// site was granted or refused, each with a button that forgets it.
inline constexpr const char* kSitePermissionsLabel = "Permissões deste site…";
inline constexpr const char* kForgetLabel = "Esquecer";
inline constexpr const char* kNoKeptAnswers = "Nenhuma resposta guardada para este site.";
// Whether the page at address has a place of its own for answers (an origin with a host).
bool hasSitePermissions(std::string_view address);
// "Permissões de app.orvela.com.br".
std::string sitePermissionsTitle(std::string_view address);
// One kept answer as the place lists it: "Saber a sua localização: permitido".
std::string keptAnswerText(const KeptAnswer& kept);

class PermissionStore {
 public:
  // The file holds at most this much; a larger one is not read.
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

  // Reads the answers kept in path; a missing or unreadable file gives none. An empty path keeps
  // answers for this run only.
  static PermissionStore load(std::string path);

  // The answer already given for the request, when there is one that settles it.
  std::optional<PermissionAnswer> settled(const PermissionRequest& request) const;
  // Keeps the user's answer in the file. Kinds asked every time, and addresses without an origin
  // of their own (local pages, data:), keep nothing.
  Status remember(const PermissionRequest& request, PermissionAnswer answer);

  // The answers kept for the origin of address, to show the user, and forgetting one of them
  // (the site is asked again next time).
  std::vector<KeptAnswer> answersFor(std::string_view address) const;
  Status forget(std::string_view address, std::string_view key);

  // Origins with a remembered answer for notifications (engines take them at start).
  std::vector<std::string> notificationOrigins(PermissionAnswer answer) const;

  // The file's text for the answers held now.
  std::string serialise() const;

 private:
  using Answers = std::map<std::string, PermissionAnswer, std::less<>>;  // key -> answer
  using Sites = std::map<std::string, Answers, std::less<>>;             // origin -> answers
  static Sites parse(std::string_view text);
  // Makes change here and, under the file's lock, over what the file holds now.
  Status update(const std::function<void(Sites&)>& change);
  std::optional<PermissionAnswer> find(std::string_view origin, std::string_view key) const;

  std::string path_;
  Sites sites_;
};

}  // namespace orvela::host
