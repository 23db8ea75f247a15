// tools/url-parse end to end: lines in, JSON lines out (valid JSON, the getters' values).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> runTool(const std::string& input) {
  char path[] = "/tmp/url-parse-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
  close(fd);
  std::vector<std::string> lines;
  std::string command = std::string("'") + URL_PARSE_TOOL + "' < " + path;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string all;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, got);
    pclose(pipe);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  unlink(path);
  return lines;
}

}  // namespace

TEST(UrlParseTool, LinesToJson) {
  const std::string input =
      "https://user:pw@EXAMPLE.com:8080/a/../b?q=1#h\n"
      "\n"
      "rel\thttps://a/b/c\n"
      "x\tnot a base\n"
      "\x01 http://h/\xFF\"q \n"
      "sc:a\\b\"c\n"
      "blob:https://whatwg.org/x";  // no final newline
  auto lines = runTool(input);
  ASSERT_EQ(lines.size(), 7u);
  for (const auto& line : lines) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  }
  EXPECT_EQ(lines[0], R"({"href":"https://user:pw@example.com:8080/b?q=1#h","protocol":"https:",)"
                      R"("username":"user","password":"pw","host":"example.com:8080",)"
                      R"("hostname":"example.com","port":"8080","pathname":"/b","search":"?q=1",)"
                      R"("hash":"#h","origin":"https://example.com:8080"})");
  EXPECT_EQ(lines[1], R"({"failure":true})");
  auto rel = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(rel["href"], "https://a/b/rel");
  EXPECT_EQ(lines[3], R"({"failure":true})");
  auto bytes = nlohmann::json::parse(lines[4]);
  EXPECT_EQ(bytes["href"], "http://h/%EF%BF%BD%22q");
  auto opaque = nlohmann::json::parse(lines[5]);
  EXPECT_EQ(opaque["href"], "sc:a\\b\"c");
  EXPECT_EQ(opaque["pathname"], "a\\b\"c");
  auto blob = nlohmann::json::parse(lines[6]);
  EXPECT_EQ(blob["origin"], "https://whatwg.org");
}
