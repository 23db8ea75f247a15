// Bridge commands of the "app" family that need no toolkit, and the window and web-view
// queries that need none either (titles, the lists of windows and web views).

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#endif

#include "host/core/commands_app.h"

#include "host/base/utf16.h"
#include "host/core/atomic_file.h"
#include "host/core/backend.h"
#include "host/core/commands_support.h"
#include "host/core/commands_window.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvela::host::commands {

namespace {

bool isAppEvent(std::string_view name) {
  for (auto e : kAppEvents)
    if (e == name) return true;
  return false;
}

Result<json> registerListener(const CommandRequest& q) {
  auto event = stringArg(q.args, "event");
  if (!event) return event.error();
  if (!isAppEvent(event.value())) {
    // The list of valid names is built only for the refusal, so that the page's developer sees
    // what would have been accepted.
    std::string known;
    for (auto e : kAppEvents) known += (known.empty() ? "" : ", ") + std::string(e);
    return Error{"\"" + event.value() + "\" is not an application event (" + known + ")"};
  }
  auto handler = idArg(q.args, "handler");
  if (!handler) return handler.error();
  // The event name is moved away here; the refusal above, which quotes it, has to come first.
  auto id = events(q.app).listen(std::string(q.webviewLabel), std::move(event.value()),
                                 handler.value(), true);
  if (!id) return id.error();
  return json(id.value());
}

Result<json> removeListener(const CommandRequest& q) {
  auto id = idArg(q.args, "id");
  if (!id) return id.error();
  // The id goes out together with the calling web view's label, taken from the request and not
  // from the page's arguments.
  if (auto s = events(q.app).unlisten(q.webviewLabel, id.value(), true); !s) return s.error();
  return json();
}

}  // namespace

// Tells how the running program was installed. A non-empty APPIMAGE variable decides first;
// otherwise the executable's own path is looked up in dpkg's file list for the package. Whatever
// can't be established ends as "unknown", never as an error.
std::string bundleType(std::string_view packageName) {
#ifdef _WIN32
  (void)packageName;
  return "unknown";
#else
  if (const char* appImage = std::getenv("APPIMAGE"); appImage && *appImage) return "appimage";
  char exe[PATH_MAX];
  // readlink() writes no terminating NUL, so n is the only measure of the path's length; it is -1
  // on failure.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // The package name becomes part of a file name below; a slash in it would lead out of dpkg's
  // folder.
  if (n <= 0 || packageName.empty() || packageName.find('/') != std::string_view::npos) {
    return "unknown";
  }
  const std::string path(exe, static_cast<std::size_t>(n));
  // dpkg lists every file a package installed, one path a line.
  std::ifstream list("/var/lib/dpkg/info/" + std::string(packageName) + ".list");
  // Only a whole line counts, so a longer path that merely starts the same doesn't match. When the
  // list can't be opened, the first getline() fails and the loop is skipped.
  for (std::string line; std::getline(list, line);)
    if (line == path) return "deb";
  return "unknown";
#endif
}

// These handlers capture nothing and read the application through the request at call time.
void addAppCommands(CommandRegistry& r) {
  r.add("app|name",
        [](const CommandRequest& q) -> Result<json> { return json(q.app.context().package.name); });
  r.add("app|version", [](const CommandRequest& q) -> Result<json> {
    return json(q.app.context().package.version.toString());
  });
  r.add("app|identifier",
        [](const CommandRequest& q) -> Result<json> { return json(q.app.identifier()); });
  r.add("app|host_version",
        [](const CommandRequest&) -> Result<json> { return json(kHostVersion); });
  r.add("app|bundle_type", [](const CommandRequest& q) -> Result<json> {
    return json(bundleType(q.app.context().package.packageName));
  });
  r.add("app|register_listener", registerListener);
  r.add("app|remove_listener", removeListener);
}

std::string languageTag(std::string_view locale) {
  // Drop the encoding and the modifier: "pt_BR.UTF-8@euro".
  locale = locale.substr(0, locale.find_first_of(".@"));
  // Runs after the cut, so "C.UTF-8" and a bare ".UTF-8" end here too. "und" is the standard tag
  // for an undetermined language; "pt_BR.UTF-8" goes on and becomes "pt-BR".
  if (locale.empty() || locale == "C" || locale == "POSIX") return "und";
  std::string tag(locale);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

// Each handler that needs the primitives holds its own shared reference to them, so they live at
// least as long as those handlers stay registered.
void addAppWindowCommands(CommandRegistry& r, std::shared_ptr<WindowPrimitives> p) {
  // Every window at once, as the application's own show and hide.
  const std::pair<const char*, bool> visibility[] = {{"app|show", true}, {"app|hide", false}};
  for (const auto& entry : visibility) {
    // Copied into the handler by value: the table is local and gone by the time a page calls.
    const bool on = entry.second;
    r.add(entry.first, [p, on](const CommandRequest& q) -> Result<json> {
      for (const auto& w : q.app.windows()) {
        if (!w.core()->isOpen()) continue;
        // The first failure ends the command; windows handled before it keep their new visibility.
        if (Status s = p->setFlag(*w.core(), WindowFlag::Visible, on); !s) return s.error();
      }
      return json();
    });
  }
  r.add("app|focused_window", [p](const CommandRequest& q) -> Result<json> {
    for (const auto& w : q.app.windows()) {
      if (!w.core()->isOpen()) continue;
      // A window whose focus can't be read counts as not focused, so one failing query doesn't
      // hide the window that has the focus. With none focused the page gets null.
      auto focused = p->flag(*w.core(), WindowFlag::Focused);
      if (focused && focused.value()) return json(w.label());
    }
    return json();
  });
  r.add("app|default_window_icon", [p](const CommandRequest& q) -> Result<json> {
    std::optional<Image> icon = p->defaultWindowIcon(*q.app.core());
    // Having no icon is a normal answer, null, and not an error.
    if (!icon) return json();
    return addDecodedImage(q.app, std::move(*icon));
  });
  r.add("app|locale", [p](const CommandRequest&) -> Result<json> {
    return json(languageTag(p->systemLocale()));
  });
  r.add("app|process_id", [](const CommandRequest&) -> Result<json> {
#ifdef _WIN32
    return json(static_cast<std::uint64_t>(GetCurrentProcessId()));
#else
    return json(static_cast<std::uint64_t>(getpid()));
#endif
  });
}

namespace {

// The size of the regular file at path; nothing for a folder, a pipe or no file at all. Plain
// system calls rather than <filesystem> and <fstream>: those bring the standard library's whole
// locale machinery into the Windows executable.
std::optional<std::uint64_t> regularFileSize(const std::string& path) {
#ifdef _WIN32
  // Paths arrive as UTF-8, while the wide Windows call takes UTF-16; wchar_t has 16 bits there,
  // which the cast relies on.
  const std::u16string wide = utf16::fromUtf8(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(wide.c_str()), GetFileExInfoStandard,
                            &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    return std::nullopt;
  }
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 0 give 4294967296.
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
#else
  struct stat st;
  // stat() follows symbolic links, so a link to a regular file is accepted with its target's size.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
#endif
}

// The file's bytes, up to the bound an image file may have.
Result<std::vector<std::uint8_t>> readImageFile(const std::string& path) {
  // Asking for the size first refuses folders, pipes and oversized files before any content is
  // read.
  const std::optional<std::uint64_t> size = regularFileSize(path);
  if (!size) return Error{"no image file at " + path};
  if (*size > kMaxImageFileBytes) {
    return Error{"the image file is larger than " + std::to_string(kMaxImageFileBytes) + " bytes"};
  }
  // The bound is passed again because the file may have grown since its size was taken.
  auto bytes = readSmallFile(path, kMaxImageFileBytes);
  if (!bytes) return Error{"cannot read " + path};
  return std::vector<std::uint8_t>(bytes.value().begin(), bytes.value().end());
}

}  // namespace

void addAppPlatformCommands(CommandRegistry& r, std::shared_ptr<AppPrimitives> p) {
  r.add("app|supports_multiple_windows",
        [](const CommandRequest&) -> Result<json> { return json(true); });
  r.add("app|set_theme", [p](const CommandRequest& q) -> Result<json> {
    // Two layers: the Result fails for an unusable argument, while an empty optional inside it
    // means no theme was named. The empty optional is handed on to setTheme() as it is.
    auto theme = optionalStringArg(q.args, "theme");
    if (!theme) return theme.error();
    if (theme.value() && *theme.value() != "light" && *theme.value() != "dark") {
      return Error{"argument \"theme\" must be \"light\", \"dark\" or null"};
    }
    if (Status s = p->setTheme(q.app, theme.value()); !s) return s.error();
    return json();
  });
  r.add("app|exit", [p](const CommandRequest& q) -> Result<json> {
    auto code = optionalIntegerArg(q.args, "code", 0, 255);
    if (!code) return code.error();
    // Stored before the windows are told to close, because the end of the last one ends the loop
    // and the process then finishes with this status. Without a code it is 0.
    q.app.core()->setExitCode(static_cast<int>(code.value().value_or(0)));
    // The last window to go ends the loop the usual way.
    p->closeAllWindowsSoon(q.app);
    return json();
  });
  r.add("path|resolve_directory", [p](const CommandRequest& q) -> Result<json> {
    auto name = stringArg(q.args, "directory");
    if (!name) return name.error();
    bool known = false;
    std::string list;
    for (const char* n : kDirectoryNames) {
      // The loop doesn't stop at a match, since the same pass collects the names for the refusal;
      // known therefore has to keep an earlier hit.
      known = known || name.value() == n;
      list += (list.empty() ? "" : ", ") + std::string(n);
    }
    if (!known) return Error{"\"" + name.value() + "\" is not a directory name (" + list + ")"};
    auto dir = p->directory(name.value(), q.app.identifier());
    if (!dir) return dir.error();
    return json(dir.value());
  });
  r.add("image|from_bytes", [p](const CommandRequest& q) -> Result<json> {
    auto bytes = bytesArg(q.args, "bytes");
    if (!bytes) return bytes.error();
    return addDecodedImage(q.app, p->decodeImage(bytes.value()));
  });
  // Differs from image|from_bytes only in where the bytes come from; decoding and registering the
  // image are the same.
  r.add("image|from_path", [p](const CommandRequest& q) -> Result<json> {
    auto path = stringArg(q.args, "path");
    if (!path) return path.error();
    auto bytes = readImageFile(path.value());
    if (!bytes) return bytes.error();
    return addDecodedImage(q.app, p->decodeImage(bytes.value()));
  });
}

void addWindowQueryCommands(CommandRegistry& r) {
  r.add("window|get_all_windows", [](const CommandRequest& q) -> Result<json> {
    // Starts as an explicit array so that an empty result is [] and not null, which a default json
    // would be.
    json labels = json::array();
    for (const auto& w : q.app.windows()) labels.push_back(w.label());
    return labels;
  });
  r.add("webview|get_all_webviews", [](const CommandRequest& q) -> Result<json> {
    json list = json::array();
    for (const auto& w : q.app.windows()) {
      for (const auto& label : w.core()->webviewLabels()) {
        // The JSON library turns a list of pairs that begin with strings into an object. A window
        // "main" with web views "main" and "side" yields two entries, both with windowLabel
        // "main".
        list.push_back({{"label", label}, {"windowLabel", w.label()}});
      }
    }
    return list;
  });
  r.add("window|title", [](const CommandRequest& q) -> Result<json> {
    // Finding the window and reading its title can each fail; the page gets whichever error came
    // first.
    auto window = targetWindow(q);
    if (!window) return window.error();
    auto title = window.value()->title();
    if (!title) return title.error();
    return json(title.value());
  });
}

}  // namespace orvela::host::commands

namespace orvela::host {

// Runs from AppCore's constructor, before a back end can register anything in init(). Since add()
// overwrites, a handler registered later under the same name replaces the one from here.
void addCoreCommands(CommandRegistry& registry) {
  commands::addAppCommands(registry);
  commands::addWindowQueryCommands(registry);
  commands::addPathCommands(registry);
  commands::addImageCommands(registry);
  commands::addEventCommands(registry);
  commands::addResourceCommands(registry);
}

}  // namespace orvela::host
