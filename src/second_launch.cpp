#include "src/second_launch.h"

#ifdef ORVELA_TEST_BUILD
#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <nlohmann/json.hpp>
#endif

namespace orvela {

namespace {

#ifdef ORVELA_TEST_BUILD
// End-to-end tests read what arrived from this file: one JSON line per hand-off.
void logHandOff(const std::vector<std::string>& args, const std::string& workingDir) {
  const char* path = std::getenv("ORVELA_TEST_HANDOFF_LOG");
  if (!path || !*path) return;
  const std::string line = nlohmann::json{{"args", args}, {"dir", workingDir}}.dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
#ifdef _WIN32
  // One unbuffered write in append mode, so that a reader never sees half a line.
  std::FILE* file = std::fopen(path, "ab");
  if (!file) return;
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
#else
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write, so that a reader never sees half a line.
  [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());
  close(fd);
#endif
}
#endif

}  // namespace

void handleSecondLaunch(const host::App& app, std::vector<std::string> args,
                        std::string workingDir) {
#ifdef ORVELA_TEST_BUILD
  logHandOff(args, workingDir);
#endif
  // The texts are not used beyond that.
  (void)args;
  (void)workingDir;
  if (auto window = app.webviewWindow("main")) {
    (void)window->restoreIfMinimised();
    (void)window->setFocus();
  }
}

}  // namespace orvela
