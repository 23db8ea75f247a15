#pragma once
// The "app", "path" and "image" commands that need the platform, written once over the back
// end's primitives below.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/base/result.h"
#include "host/core/commands.h"

namespace orvela::host::commands {

class AppPrimitives {
 public:
  virtual ~AppPrimitives() = default;
  // A standard directory by one of kDirectoryNames, for the application `identifier`.
  virtual Result<std::string> directory(const std::string& name, const std::string& identifier) = 0;
  // PNG, JPEG and whatever else the platform's decoder reads, to RGBA.
  virtual Result<Image> decodeImage(const std::vector<std::uint8_t>& bytes) = 0;
  // The application's theme for its windows and pages; nothing: the system's.
  virtual Status setTheme(const App& app, const std::optional<std::string>& theme) = 0;
  // Ends every window once the loop runs, so that the call's answer still goes out.
  virtual void closeAllWindowsSoon(const App& app) = 0;
};

inline constexpr const char* kDirectoryNames[] = {
    "home",    "data",    "cache",   "config",   "download",  "document",
    "picture", "video",   "audio",   "desktop",  "public",    "template",
    "temp",    "runtime", "appData", "appCache", "appConfig", "resource"};

void addAppPlatformCommands(CommandRegistry& registry, std::shared_ptr<AppPrimitives> primitives);

}  // namespace orvela::host::commands
