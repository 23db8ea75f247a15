// Orvela desktop: the Orvela platform in one window.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/app.h"
#include "src/compiled_context.h"
#include "src/guard/guard.h"
#include "src/second_launch.h"
#include "src/start_url.h"

#ifdef _WIN32
// A Unicode Windows program (-municode) starts here; it takes no arguments of its own.
extern "C" int wmain() {
#else
int main() {
#endif
  const std::optional<std::string> setting = orvela::startUrlSetting();
  std::string startUrl =
      orvela::resolveStartUrl(setting ? std::optional<std::string_view>(*setting) : std::nullopt);

  auto builder = orvela::host::Builder::withDefaults();
  builder.plugin(orvela::guard::createGuard(orvela::handleSecondLaunch));
  builder.setup(orvela::makeSetupHook(std::move(startUrl)));

  orvela::host::Error error = std::move(builder).run(orvela::buildContext());

  // Only a failure to start comes back: report it in one line and end at once.
  std::fprintf(stderr, "não foi possível abrir a Orvela: %s\n", error.message.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}
