/*
 * Gives the access tests their common ground: printing grants in failure messages, reading whole
 * files, listing and locating the JSON inputs, and a temporary folder. Paths are built from the
 * macros ORVELA_SOURCE_DIR and ORVELA_ACCESS_FIXTURES, which the build must define. File lists
 * come back sorted, so results that depend on file order are repeatable.
 */
#pragma once
// Shared by the access tests: the project's data files and a scratch folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/access/access_table.h"

namespace orvela::host {

// Readable failures when grant lists differ.
inline void PrintTo(const CommandGrant& g, std::ostream* os) {
  // PrintTo must stay in the namespace of CommandGrant, because gtest finds it by
  // argument-dependent lookup.
  auto list = [os](const std::vector<std::string>& items) {
    *os << "[";
    for (const auto& item : items) *os << ::testing::PrintToString(item) << " ";
    *os << "]";
  };
  *os << "{windows ";
  list(g.windows);
  *os << " webviews ";
  list(g.webviews);
  *os << (g.origin.local ? " local"
                         : " remote " + ::testing::PrintToString(g.origin.remotePattern));
  if (g.scope) *os << " scope " << *g.scope;
  *os << "}";
}

}  // namespace orvela::host

namespace orvela::testing {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Records a failure but still returns, with empty text, if the file cannot be opened.
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::filesystem::path> jsonFilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // directory_iterator gives entries in no particular order.
  std::ranges::sort(files);
  return files;
}

inline std::filesystem::path catalogueDir() {
  return std::filesystem::path(ORVELA_SOURCE_DIR) / "host/catalogue";
}

inline std::filesystem::path capabilityDir() {
  return std::filesystem::path(ORVELA_SOURCE_DIR) / "config/capabilities";
}

inline std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(ORVELA_ACCESS_FIXTURES) / name;
}

#ifndef _WIN32
// A fresh folder, removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvela-access-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so tmpl holds the real name only after the call
    // succeeds.
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    EXPECT_FALSE(path_.empty());
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Two copies would both remove the same folder.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
#endif

}  // namespace orvela::testing
