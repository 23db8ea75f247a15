#include "host/assets/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace orvela::host {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The whole stream into a new buffer; nothing unless the stream ends with its last block exactly
// at the end of the input.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Text compresses about 2-4x at quality 11; start there and double as needed.
  out.resize(compressed.size() * 4 + 256);
  std::size_t availableIn = compressed.size();
  const std::uint8_t* nextIn = compressed.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t availableOut = out.size() - written;
    std::uint8_t* nextOut = out.data() + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    written = static_cast<std::size_t>(nextOut - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn != 0) return std::nullopt;  // bytes after the last block
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends before its last block
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view assetPath) const {
  const auto it = entries_.find(assetPath);
  if (it == entries_.end()) return std::nullopt;
  return decompress(it->second);
}

std::vector<HashSource> AssetTable::hashSourcesFor(std::string_view assetPath) const {
  std::vector<HashSource> sources = global_;
  if (const auto it = pages_.find(assetPath); it != pages_.end()) {
    sources.insert(sources.end(), it->second.begin(), it->second.end());
  }
  return sources;
}

}  // namespace orvela::host
