#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_table.h"

using namespace orvela::host;

namespace {

// The input is split at the first two NUL bytes: policy, request path, stream bytes.
std::string_view take(std::string_view& rest) {
  auto nul = rest.find('\0');
  std::string_view piece = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view policy = take(rest);
  std::string_view path = take(rest);
  std::span<const std::uint8_t> stream(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                       rest.size());

  const std::string script = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
  const std::string style = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";
  std::vector<HashSource> sources = {{HashKind::Script, script}, {HashKind::Style, style}};
  std::string built = buildContentSecurityPolicy(policy, sources);
  if (built.find(script) == std::string::npos || built.find(style) == std::string::npos) abort();

  AssetTable table({{"/index.html", stream}, {"/offline.js", stream}}, {sources[0]},
                   {{"/index.html", {}}});
  auto bytes = table.lookup("/index.html");
  // Checked against a one-shot decode, which is laxer: it ignores bytes after the last block.
  std::vector<std::uint8_t> whole(1 << 16);
  std::size_t wholeSize = whole.size();
  BrotliDecoderResult r =
      BrotliDecoderDecompress(stream.size(), stream.data(), &wholeSize, whole.data());
  if (bytes && bytes->size() <= whole.size()) {
    if (r != BROTLI_DECODER_RESULT_SUCCESS || bytes->size() != wholeSize ||
        !std::equal(bytes->begin(), bytes->end(), whole.begin()))
      abort();
  }
  if (r == BROTLI_DECODER_RESULT_ERROR && bytes) abort();

  // The other direction: the same bytes as a page's content, compressed, must be served back
  // whole. Quality and window are picked from the input; the qualities above 4 are left out to
  // keep the runs fast (the seeds hold streams of quality 11, as the build makes them).
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(stream.size()) + 16);
  std::size_t packedSize = packed.size();
  const int quality = static_cast<int>(size % 5);
  const int window =
      BROTLI_MIN_WINDOW_BITS +
      static_cast<int>(size / 10 % (BROTLI_MAX_WINDOW_BITS - BROTLI_MIN_WINDOW_BITS + 1));
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_TEXT, stream.size(), stream.data(),
                             &packedSize, packed.data()))
    abort();
  packed.resize(packedSize);
  AssetTable packedTable({{"/index.html", packed}}, {}, {});
  auto unpacked = packedTable.lookup("/index.html");
  if (!unpacked || !std::equal(unpacked->begin(), unpacked->end(), stream.begin(), stream.end()))
    abort();
  LocalResponse served = serveLocalRequest(packedTable, policy, "/");
  if (served.status != 200 || served.body != *unpacked) abort();

  LocalResponse response = serveLocalRequest(table, policy, path);
  if (response.status == 200) {
    if (response.contentType.empty()) abort();
    if (response.contentType == "text/html" &&
        policy.find_first_not_of(" \t\n\r\f\v;") != std::string::npos &&
        !response.contentSecurityPolicy)
      abort();
  } else if (response.status != 404 || !response.body.empty()) {
    abort();
  }
  return 0;
}
