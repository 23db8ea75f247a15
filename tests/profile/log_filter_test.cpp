/*
 * Checks what reaches stderr once repeated GLib log messages are collapsed. Each test hands a body
 * to a helper that forks, sends the child's stderr into a pipe, installs the filter and runs the
 * body there, so the test process keeps its own log handling. The parent reads the pipe to its end
 * and returns the non-empty lines.
 */
#include "host/gtk/log_filter.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a process that installs the filter and logs writes to stderr, line by line.
std::vector<std::string> stderrOf(void (*body)()) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    // A value inherited from the environment could let the g_debug line of the flood test through.
    g_unsetenv("G_MESSAGES_DEBUG");
    orvela::host::gtk::collapseRepeatedLogMessages();
    body();
    std::exit(0);  // as the program ends: the count of what was held back comes last
  }
  // The parent's own write end must go, or read would never see end of file.
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(LogFilter, AFloodBecomesOneLineAndACount) {
  auto lines = stderrOf([] {
    for (int i = 0; i < 5000; ++i) g_warning("Can't open /profile/cookies.sqlite (try %d)", i);
    g_warning("another kind of trouble");
    g_debug("dropped as GLib drops it without G_MESSAGES_DEBUG");
  });
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Can't open /profile/cookies.sqlite (try 0)"), std::string::npos);
  EXPECT_NE(lines[1].find("another kind of trouble"), std::string::npos);
  // The 5000 warnings differ only in their number, so one passes and 4999 are counted; the other
  // warning is the first of its kind.
  EXPECT_EQ(lines[2], "orvela: 4999 avisos repetidos do motor foram omitidos");
}

TEST(LogFilter, NothingHeldBackNothingCounted) {
  auto lines = stderrOf([] { g_message("once"); });
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("once"), std::string::npos);
}

}  // namespace
