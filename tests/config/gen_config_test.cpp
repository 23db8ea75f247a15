// The gen-config generator accepts our record and refuses records it cannot carry or that are
// malformed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

namespace orvela {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Reads the file again on each call and returns a separate value, so a test can alter its copy
// freely. If the file cannot be opened, the parser sees empty input and throws, which fails the
// test instead of yielding an empty record.
json ourRecord() {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/config/orvela.json");
  return json::parse(in);
}

// Runs the real generator as a child process. The record goes in as record.json, the generated
// source comes back in out.cpp and the messages in err.txt, all inside one scratch directory.
class GenConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // reuse the same path in turn, which works because TearDown removes it.
    dir_ = fs::temp_directory_path() / ("orvela-gen-config-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run(const json& record) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the generator opens it.
    std::ofstream(dir_ / "record.json") << record.dump(2);
    return runOn(dir_ / "record.json", ORVELA_SOURCE_DIR);
  }
  // Returns the raw status from std::system, not the exit code: on Linux an exit code of 1 comes
  // back as 256. Compare it with zero only.
  int runOn(const fs::path& record, const std::string& root) {
    // Single quotes keep a path with spaces as one argument. The shell truncates err.txt on each
    // run, so errors() shows just the latest run.
    const std::string cmd = std::string("'") + ORVELA_GEN_CONFIG + "' --config '" +
                            record.string() + "' --root '" + root + "' --out '" +
                            (dir_ / "out.cpp").string() + "' 2>'" + (dir_ / "err.txt").string() +
                            "'";
    return std::system(cmd.c_str());
  }
  // A file that cannot be opened reads as an empty string, so a missing output shows up as a
  // failed search in the caller.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string output() { return read(dir_ / "out.cpp"); }
  std::string errors() { return read(dir_ / "err.txt"); }

  fs::path dir_;
};

TEST_F(GenConfig, AcceptsOurRecord) {
  ASSERT_EQ(run(ourRecord()), 0);
  const std::string out = output();
  EXPECT_NE(out.find("c.identifier = \"br.com.orvela.app\";"), std::string::npos);
  EXPECT_NE(out.find("Orvela para Windows, Mac e Linux"), std::string::npos);
}

// In UTF-8 á is the bytes C3 A1, written in octal as \303\241. An octal escape ends after three
// digits, so it cannot swallow the character after it as a hex escape could. The escaped question
// marks cannot form a trigraph.
TEST_F(GenConfig, NonAsciiTextIsEscapedExactly) {
  json r = ourRecord();
  r["package"]["description"] = "Orvela \"já\" \\ ?? está";
  ASSERT_EQ(run(r), 0);
  EXPECT_NE(output().find(R"(p.description = "Orvela \"j\303\241\" \\ \?\? est\303\241";)"),
            std::string::npos);
}

// Each refusal names what is wrong.
TEST_F(GenConfig, RefusesWhatItCannotCarryOrMalformedRecords) {
  // mutate spoils one thing in a good record, and says is the fragment that must appear on
  // standard error.
  struct Case {
    const char* name;
    std::function<void(json&)> mutate;
    const char* says;
  };
  // A top-level key has an empty parent path, hence the leading dot in ".colour". The "no ico" and
  // "no 32 png" cases erase by position, so they depend on the .ico file being at index 3 and the
  // 32 px PNG at index 0 of the record's icon list.
  const Case cases[] = {
      {"unknown top-level key", [](json& r) { r["colour"] = "red"; }, "unknown key .colour"},
      {"unknown security key", [](json& r) { r["app"]["security"]["cspp"] = ""; },
       "unknown key app.security.cspp"},
      {"bad version", [](json& r) { r["version"] = "0.1"; },
       "version 0.1 is not a semantic version"},
      {"bad identifier", [](json& r) { r["identifier"] = "orvela"; },
       "identifier orvela is not a reverse domain name"},
      {"declared window",
       [](json& r) {
         // json::array makes the outer level a list, giving [{"label": "x"}].
         r["app"]["windows"] = json::array({{{"label", "x"}}});
       },
       "app.windows: no window is declared"},
      {"isolation",
       [](json& r) {
         // A braced list of pairs that start with a string becomes an object, here {"pattern":
         // "x"}.
         r["app"]["security"]["isolation"] = {{"pattern", "x"}};
       },
       "app.security.isolation: isolation is not supported"},
      {"capabilities", [](json& r) { r["app"]["security"]["capabilities"] = {"main"}; },
       "app.security.capabilities: capabilities live in config/capabilities/"},
      {"tray icon",
       [](json& r) {
         r["app"]["trayIcon"] = {{"id", "t"}};
       },
       "app.trayIcon: the program has no tray icon"},
      {"dev url", [](json& r) { r["build"]["devUrl"] = "http://localhost:1"; },
       "build.devUrl: the program has no development server"},
      {"csp not text",
       [](json& r) {
         // A policy given as a map of directives is refused, even though the directive itself is
         // well formed.
         r["app"]["security"]["csp"] = {{"default-src", "'self'"}};
       },
       "app.security.csp must be a string"},
      {"missing csp", [](json& r) { r["app"]["security"].erase("csp"); },
       "missing app.security.csp"},
      {"flag not bool", [](json& r) { r["app"]["withGlobalApi"] = "no"; },
       "app.withGlobalApi must be true or false"},
      {"missing icon file", [](json& r) { r["bundle"]["icon"].push_back("icons/none.png"); },
       "cannot read icon file icons/none.png"},
      {"no ico", [](json& r) { r["bundle"]["icon"].erase(3); }, "bundle.icon lists no .ico file"},
      {"no 32 png", [](json& r) { r["bundle"]["icon"].erase(0); },
       "bundle.icon lists no 32 px PNG"},
      {"icon base", [](json& r) { r["bundle"]["iconBase"] = "config"; },
       "bundle.iconBase must be \"project root\""},
  };
  for (const auto& c : cases) {
    // Starting again from the good record keeps one case's damage out of the next, so the message
    // can only come from this mutation.
    json r = ourRecord();
    c.mutate(r);
    EXPECT_NE(run(r), 0) << c.name;
    // Has to be read before the next iteration, whose run overwrites err.txt.
    const std::string said = errors();
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
  }
}

// The text stops where a value is due. It is written by hand and passed to runOn because run()
// takes a parsed value and could not produce broken JSON.
TEST_F(GenConfig, RefusesInvalidJson) {
  std::ofstream(dir_ / "record.json") << "{\"productName\": ";
  EXPECT_NE(runOn(dir_ / "record.json", "."), 0);
  EXPECT_NE(errors().find("parse error"), std::string::npos) << errors();
}

}  // namespace
}  // namespace orvela

namespace orvela {
namespace {

// Builds its own command because runOn has no way to pass --rc. Standard error is not redirected
// here, so the generator's messages go to the test log.
TEST_F(GenConfig, WindowsResourceScript) {
  const std::string rcPath = (dir_ / "orvela.rc").string();
  std::ofstream(dir_ / "record.json") << ourRecord().dump();
  const std::string cmd = std::string("'") + ORVELA_GEN_CONFIG + "' --config '" +
                          (dir_ / "record.json").string() + "' --root '" + ORVELA_SOURCE_DIR +
                          "' --out '" + (dir_ / "out.cpp").string() + "' --rc '" + rcPath + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(rcPath);
  const std::string rc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The trailing newlines pin the end of a number, so "FILETYPE 0x1" would not match 0x10. Version
  // 0.1.0 gains a fourth component of zero. The block name 000004b0 and the pair 0x0000, 0x04B0
  // spell the same two numbers. Paths are compared with forward slashes, as generic_string gives
  // them.
  for (const std::string& line :
       {std::string("LANGUAGE 0x09, 0x01"),
        "32512 ICON \"" + (fs::path(ORVELA_SOURCE_DIR) / "icons/icon.ico").generic_string() + "\"",
        "1 24 \"" +
            (fs::path(ORVELA_SOURCE_DIR) / "config/windows/orvela.manifest").generic_string() +
            "\"",
        std::string("FILEVERSION 0,1,0,0\n"), std::string("PRODUCTVERSION 0,1,0,0\n"),
        std::string("FILEFLAGSMASK 0x3F\n"), std::string("FILEFLAGS 0x0\n"),
        std::string("FILEOS 0x40004\n"), std::string("FILETYPE 0x1\n"),
        std::string("FILESUBTYPE 0x0\n"), std::string("BLOCK \"000004b0\""),
        std::string("VALUE \"CompanyName\", \"Orvela\""),
        std::string("VALUE \"FileDescription\", \"Orvela\""),
        std::string("VALUE \"FileVersion\", \"0.1.0\""),
        std::string("VALUE \"ProductName\", \"Orvela\""),
        std::string("VALUE \"ProductVersion\", \"0.1.0\""),
        std::string("VALUE \"Translation\", 0x0000, 0x04B0")}) {
    EXPECT_NE(rc.find(line), std::string::npos) << line;
  }
  // The searches above prove presence but would miss an extra entry, so the total is counted as
  // well.
  std::size_t values = 0;
  for (std::size_t p = rc.find("VALUE \""); p != std::string::npos; p = rc.find("VALUE \"", p + 1))
    ++values;
  EXPECT_EQ(values, 6u);  // five strings and the translation
}

// Checks the manifest in the source tree directly, without running the generator.
TEST(WindowsManifest, OnlyTheCommonControlsDependency) {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/config/windows/orvela.manifest");
  const std::string m{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* piece :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_NE(m.find(piece), std::string::npos) << piece;
  }
  // These words are searched for in the whole text, so even an XML comment that mentions one fails
  // the test. An unreadable manifest would pass this loop, but the loop above has already failed
  // by then.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "supportedOS", "trustInfo"}) {
    EXPECT_EQ(m.find(absent), std::string::npos) << absent;
  }
  // Counts opening tags, since a second dependency would get past the searches above.
  std::size_t deps = 0;
  for (std::size_t p = m.find("<dependency>"); p != std::string::npos;
       p = m.find("<dependency>", p + 1))
    ++deps;
  EXPECT_EQ(deps, 1u);
}

}  // namespace
}  // namespace orvela
