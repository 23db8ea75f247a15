// gen-assets: turns the local pages' folder (dist/) into the C++ source of the compiled-in asset
// table, orvela::generated::assetTable() (declared in config/generated_context.h).
//
//   gen-assets --dist DIR --out FILE.cpp
//
// Every regular file under DIR becomes one entry under its asset path ("/" + path relative to DIR,
// "/" between segments), stored as one Brotli stream (quality 11). The global hash sources list a
// script source for every ".js" file (SHA-256 over its exact bytes, in asset-path order); each
// ".html" page gets its own list: the hash sources of its inline script and style elements (none
// for a page without them).
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/gen-assets/cpp_emit.h"
#include "tools/gen-assets/inline_sources.h"

namespace fs = std::filesystem;
using namespace orvela::gen;

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "gen-assets: %s\n", message.c_str());
  return 1;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One complete Brotli stream at quality 11. The smallest window that holds the whole file keeps
// the decoder's ring buffer small, and without literal context modelling these small pages come
// out smaller and decode about a third faster (fewer Huffman tables to build per request).
std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& data,
                                                  bool text) {
  int lgwin = BROTLI_MIN_WINDOW_BITS;
  while (lgwin < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << lgwin) - 16 < data.size()) ++lgwin;
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (!encoder) return std::nullopt;
  const bool set =
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY) &&
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(lgwin)) &&
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_MODE,
                                text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC) &&
      BrotliEncoderSetParameter(
          encoder, BROTLI_PARAM_SIZE_HINT,
          static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 1u << 30))) &&
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING, 1);
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 64);
  std::size_t availableIn = data.size();
  const std::uint8_t* nextIn = data.data();
  std::size_t availableOut = out.size();
  std::uint8_t* nextOut = out.data();
  const bool ok = set &&
                  BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &availableIn,
                                              &nextIn, &availableOut, &nextOut, nullptr) &&
                  BrotliEncoderIsFinished(encoder) && availableIn == 0;
  BrotliEncoderDestroyInstance(encoder);
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(nextOut - out.data()));
  return out;
}

struct Asset {
  std::string path;  // "/index.html"
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> compressed;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dist;
  std::string outPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--dist")
      dist = argv[i + 1];
    else if (flag == "--out")
      outPath = argv[i + 1];
    else
      return fail("unknown option " + std::string(flag));
  }
  if (dist.empty() || outPath.empty() || argc % 2 == 0) {
    return fail("usage: gen-assets --dist DIR --out FILE.cpp");
  }
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return fail("not a directory: " + dist);

  std::vector<Asset> assets;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string path;
    for (const fs::path& part : fs::relative(it->path(), dist, ec)) {
      path += '/';
      path += part.generic_string();
    }
    auto bytes = readFile(it->path().string());
    if (!bytes) return fail("cannot read " + it->path().string());
    assets.push_back({path, std::move(*bytes), {}});
  }
  if (ec) return fail("cannot list " + dist + ": " + ec.message());
  if (assets.empty()) return fail("no files in " + dist);
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.path < b.path; });

  std::string globals;
  std::string pages;
  std::string arrays;
  std::string entries;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    Asset& a = assets[i];
    const bool html = endsWith(a.path, ".html") || endsWith(a.path, ".htm");
    const bool js = endsWith(a.path, ".js") || endsWith(a.path, ".mjs");
    const bool text = html || js || endsWith(a.path, ".css") || endsWith(a.path, ".json") ||
                      endsWith(a.path, ".svg") || endsWith(a.path, ".txt");
    auto compressed = compress(a.bytes, text);
    if (!compressed) return fail("cannot compress " + a.path);
    a.compressed = std::move(*compressed);
    const std::string_view content(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());

    const std::string name = "kAsset" + std::to_string(i);
    arrays += "// " + a.path + ": " + std::to_string(a.bytes.size()) + " bytes, " +
              std::to_string(a.compressed.size()) + " compressed\n";
    arrays += cppByteArray(name, a.compressed);
    entries += "      {" + cppString(a.path) + ", std::span<const std::uint8_t>(" + name + ", " +
               std::to_string(a.compressed.size()) + ")},\n";
    if (js) {
      globals += "      {host::HashKind::Script, " + cppString(sha256HashSource(content)) +
                 "},  // " + a.path + "\n";
    }
    if (html) {
      std::string list;
      for (const InlineElement& e : findInlineElements(content)) {
        list += std::string("{host::HashKind::") + (e.script ? "Script" : "Style") + ", " +
                cppString(sha256HashSource(e.text)) + "}, ";
      }
      pages += "      {" + cppString(a.path) + ", {" + list + "}},\n";
    }
  }

  std::string out;
  out += "// Generated by tools/gen-assets from " + fs::path(dist).filename().generic_string() +
         "/. Do not edit.\n";
  out += "#include <cstdint>\n#include <span>\n\n#include \"config/generated_context.h\"\n\n";
  out += "namespace orvela::generated {\n\nnamespace {\n\n" + arrays + "\n}  // namespace\n\n";
  out +=
      "host::AssetTable assetTable() {\n  return host::AssetTable(\n      "
      "host::AssetTable::Entries{\n" +
      entries + "      },\n      std::vector<host::HashSource>{\n" + globals +
      "      },\n      host::AssetTable::PageHashes{\n" + pages + "      });\n}\n\n";
  out += "}  // namespace orvela::generated\n";
  if (!writeFileIfChanged(outPath, out)) return fail("cannot write " + outPath);
  return 0;
}
