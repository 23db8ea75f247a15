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

json ourRecord() {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/config/orvela.json");
  return json::parse(in);
}

class GenConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvela-gen-config-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run(const json& record) {
    std::ofstream(dir_ / "record.json") << record.dump(2);
    const std::string cmd = std::string("'") + ORVELA_GEN_CONFIG + "' --config '" +
                            (dir_ / "record.json").string() + "' --root '" + ORVELA_SOURCE_DIR +
                            "' --out '" + (dir_ / "out.cpp").string() + "' 2>/dev/null";
    return std::system(cmd.c_str());
  }
  std::string output() {
    std::ifstream in(dir_ / "out.cpp");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(GenConfig, AcceptsOurRecord) {
  ASSERT_EQ(run(ourRecord()), 0);
  const std::string out = output();
  EXPECT_NE(out.find("c.identifier = \"br.com.orvela.app\";"), std::string::npos);
  EXPECT_NE(out.find("Orvela para Windows, Mac e Linux"), std::string::npos);
}

TEST_F(GenConfig, NonAsciiTextIsEscapedExactly) {
  json r = ourRecord();
  r["package"]["description"] = "Orvela \"já\" \\ ?? está";
  ASSERT_EQ(run(r), 0);
  EXPECT_NE(output().find(R"(p.description = "Orvela \"j\303\241\" \\ \?\? est\303\241";)"),
            std::string::npos);
}

TEST_F(GenConfig, RefusesWhatItCannotCarryOrMalformedRecords) {
  const std::vector<std::pair<const char*, std::function<void(json&)>>> cases = {
      {"unknown top-level key", [](json& r) { r["colour"] = "red"; }},
      {"unknown security key", [](json& r) { r["app"]["security"]["cspp"] = ""; }},
      {"bad version", [](json& r) { r["version"] = "0.1"; }},
      {"bad identifier", [](json& r) { r["identifier"] = "orvela"; }},
      {"declared window",
       [](json& r) {
         r["app"]["windows"] = json::array({{{"label", "x"}}});
       }},
      {"isolation",
       [](json& r) {
         r["app"]["security"]["isolation"] = {{"pattern", "x"}};
       }},
      {"capabilities", [](json& r) { r["app"]["security"]["capabilities"] = {"main"}; }},
      {"tray icon",
       [](json& r) {
         r["app"]["trayIcon"] = {{"id", "t"}};
       }},
      {"dev url", [](json& r) { r["build"]["devUrl"] = "http://localhost:1"; }},
      {"csp not text",
       [](json& r) {
         r["app"]["security"]["csp"] = {{"default-src", "'self'"}};
       }},
      {"missing csp", [](json& r) { r["app"]["security"].erase("csp"); }},
      {"flag not bool", [](json& r) { r["app"]["withGlobalApi"] = "no"; }},
      {"missing icon file", [](json& r) { r["bundle"]["icon"].push_back("icons/none.png"); }},
      {"no ico", [](json& r) { r["bundle"]["icon"].erase(3); }},
      {"no 32 png", [](json& r) { r["bundle"]["icon"].erase(0); }},
      {"icon base", [](json& r) { r["bundle"]["iconBase"] = "config"; }},
  };
  for (const auto& [name, mutate] : cases) {
    json r = ourRecord();
    mutate(r);
    EXPECT_NE(run(r), 0) << name;
  }
}

TEST_F(GenConfig, RefusesInvalidJson) {
  std::ofstream(dir_ / "record.json") << "{\"productName\": ";
  const std::string cmd = std::string("'") + ORVELA_GEN_CONFIG + "' --config '" +
                          (dir_ / "record.json").string() + "' --root . --out '" +
                          (dir_ / "out.cpp").string() + "' 2>/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace orvela

namespace orvela {
namespace {

TEST_F(GenConfig, WindowsResourceScript) {
  const std::string rcPath = (dir_ / "orvela.rc").string();
  std::ofstream(dir_ / "record.json") << ourRecord().dump();
  const std::string cmd = std::string("'") + ORVELA_GEN_CONFIG + "' --config '" +
                          (dir_ / "record.json").string() + "' --root '" + ORVELA_SOURCE_DIR +
                          "' --out '" + (dir_ / "out.cpp").string() + "' --rc '" + rcPath + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(rcPath);
  const std::string rc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  std::size_t values = 0;
  for (std::size_t p = rc.find("VALUE \""); p != std::string::npos; p = rc.find("VALUE \"", p + 1))
    ++values;
  EXPECT_EQ(values, 6u);  // five strings and the translation
}

TEST(WindowsManifest, OnlyTheCommonControlsDependency) {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/config/windows/orvela.manifest");
  const std::string m{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* piece :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_NE(m.find(piece), std::string::npos) << piece;
  }
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "supportedOS", "trustInfo"}) {
    EXPECT_EQ(m.find(absent), std::string::npos) << absent;
  }
  std::size_t deps = 0;
  for (std::size_t p = m.find("<dependency>"); p != std::string::npos;
       p = m.find("<dependency>", p + 1))
    ++deps;
  EXPECT_EQ(deps, 1u);
}

}  // namespace
}  // namespace orvela
