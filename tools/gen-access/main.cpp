// gen-access: resolves the host catalogue and the capability files into C++ sources.
//
//   gen-access --catalogue FILE... [--capabilities FILE...]
//              [--access-out FILE] [--commands-out FILE]
//
// Exits non-zero, writing nothing, when any file is malformed or a name cannot be resolved.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/gen-access/resolve.h"

namespace {

namespace fs = std::filesystem;
using namespace orvela;

int failWith(const std::string& message) {
  std::fprintf(stderr, "gen-access: error: %s\n", message.c_str());
  return 1;
}

// Rewrites the file only when its text changes, so that dependants are not rebuilt for nothing.
host::Status writeIfChanged(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (old == text) return {};
    }
  }
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return host::Error{temporary.string() + ": cannot be written"};
  }
  fs::rename(temporary, path, ec);
  if (ec) return host::Error{path.string() + ": cannot be written: " + ec.message()};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> catalogueFiles;
  std::vector<fs::path> capabilityFiles;
  fs::path accessOut;
  fs::path commandsOut;
  std::vector<fs::path>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--catalogue") {
      list = &catalogueFiles;
    } else if (arg == "--capabilities") {
      list = &capabilityFiles;
    } else if (arg == "--access-out" || arg == "--commands-out") {
      if (i + 1 == argc) return failWith(std::string(arg) + " needs a file name");
      (arg == "--access-out" ? accessOut : commandsOut) = argv[++i];
      list = nullptr;
    } else if (list != nullptr && !arg.starts_with("--")) {
      list->emplace_back(arg);
    } else {
      return failWith("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (catalogueFiles.empty()) return failWith("no catalogue files given");
  if (accessOut.empty() && commandsOut.empty()) return failWith("no output requested");

  auto catalogueSources = genaccess::readSourceFiles(catalogueFiles);
  if (!catalogueSources) return failWith(catalogueSources.error().message);
  auto catalogue = genaccess::loadCatalogue(catalogueSources.value());
  if (!catalogue) return failWith(catalogue.error().message);

  std::string accessText;
  if (!accessOut.empty()) {
    auto capabilitySources = genaccess::readSourceFiles(capabilityFiles);
    if (!capabilitySources) return failWith(capabilitySources.error().message);
    auto table = genaccess::resolveCapabilities(catalogue.value(), capabilitySources.value());
    if (!table) return failWith(table.error().message);
    accessText = genaccess::accessTableSource(table.value());
  }
  // Both outputs are computed before either is written: a failure leaves nothing half done.
  if (!accessOut.empty()) {
    if (auto written = writeIfChanged(accessOut, accessText); !written)
      return failWith(written.error().message);
  }
  if (!commandsOut.empty()) {
    if (auto written = writeIfChanged(commandsOut, genaccess::catalogueSource(catalogue.value()));
        !written)
      return failWith(written.error().message);
  }
  return 0;
}
