#pragma once
// A decoded image as every layer passes it around.

#include <cstdint>
#include <vector>

namespace orvela::host {

// RGBA, non-premultiplied, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace orvela::host
