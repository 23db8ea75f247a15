// The name a finished download takes beside the files already in the downloads folder, read back
// from the folder itself. Built for both platforms: under Wine it runs through the Win32 half.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/download_files.h"

namespace dl = orvela::host::downloads;
namespace fs = std::filesystem;

namespace {

fs::path fromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FreeName : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path base = fs::temp_directory_path();
    std::random_device random;
    for (int n = 0; n < 100 && folder_.empty(); ++n) {
      fs::path candidate = base / ("orvela-names-" + std::to_string(random()));
      if (fs::create_directory(candidate)) folder_ = candidate;
    }
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void empty() {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
  }

  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_))
      out.insert(toUtf8(entry.path().filename()));
    return out;
  }

  fs::path folder_;
};

TEST_F(FreeName, ADownloadTakesTheFirstNumberNothingBears) {
  const std::string longStem(196, 'a');  // with ".pdf", the longest name handed out
  ASSERT_EQ(longStem.size() + 4, dl::kMaxNameBytes);
  struct Case {
    const char* what;
    std::vector<std::string> present;  // a trailing "/" makes a folder
    std::string name;
    unsigned number;       // where the search starts, as the window chose it
    std::string expected;  // empty: no name is left
  };
  const Case cases[] = {
      {"no clash", {"outro.pdf"}, "contrato.pdf", 0, "contrato.pdf"},
      {"one clash", {"contrato.pdf"}, "contrato.pdf", 0, "contrato (1).pdf"},
      {"several",
       {"contrato.pdf", "contrato (1).pdf", "contrato (2).pdf"},
       "contrato.pdf",
       0,
       "contrato (3).pdf"},
      {"a gap is filled",
       {"contrato.pdf", "contrato (2).pdf"},
       "contrato.pdf",
       0,
       "contrato (1).pdf"},
      {"a folder counts as taken", {"contrato.pdf/"}, "contrato.pdf", 0, "contrato (1).pdf"},
      {"taken meanwhile from the number chosen",
       {"contrato.pdf", "contrato (1).pdf"},
       "contrato.pdf",
       1,
       "contrato (2).pdf"},
      {"a number chosen past a free one is kept",
       {"contrato.pdf"},
       "contrato.pdf",
       4,
       "contrato (4).pdf"},
      {"two extensions", {"dados.tar.gz"}, "dados.tar.gz", 0, "dados (1).tar.gz"},
      {"no extension", {"LEIAME"}, "LEIAME", 0, "LEIAME (1)"},
      {"a name that is all extension", {".config"}, ".config", 0, ".config (1)"},
      {"beyond ASCII", {"relatório.pdf"}, "relatório.pdf", 0, "relatório (1).pdf"},
      {"the longest name", {longStem + ".pdf"}, longStem + ".pdf", 0, longStem + " (1).pdf"},
      {"the last number", {"x.pdf", "x (9998).pdf"}, "x.pdf", 9998, "x (9999).pdf"},
      {"every number taken", {"x (9998).pdf", "x (9999).pdf"}, "x.pdf", 9998, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    empty();
    std::set<std::string> expected;
    for (const std::string& entry : c.present) {
      if (entry.ends_with('/')) {
        const std::string name = entry.substr(0, entry.size() - 1);
        fs::create_directory(folder_ / fromUtf8(name));
        fs::create_directory(folder_ / fromUtf8(name) / "inside");
        expected.insert(name);
      } else {
        write(folder_ / fromUtf8(entry), "the user's " + entry);
        expected.insert(entry);
      }
    }
    auto staging = dl::Staging::create(toUtf8(folder_), c.name);
    ASSERT_TRUE(staging) << staging.error().message;
    write(fromUtf8(staging.value().file()), "downloaded bytes");

    auto saved = staging.value().commit(c.name, c.number);
    if (c.expected.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message, dl::Texts::kReasonNames);
    } else {
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(saved.value(), c.expected);
      EXPECT_EQ(read(folder_ / fromUtf8(c.expected)), "downloaded bytes");
      expected.insert(c.expected);
    }
    // Nothing else changed, and the staging folder is gone either way.
    EXPECT_EQ(entries(), expected);
    for (const std::string& entry : c.present) {
      if (!entry.ends_with('/')) {
        EXPECT_EQ(read(folder_ / fromUtf8(entry)), "the user's " + entry);
      }
    }
  }
}

}  // namespace
