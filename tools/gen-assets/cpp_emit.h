#pragma once
// Helpers shared by the build-time generators: C++ literals for text and bytes, whole-file I/O.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::gen {

// A C++ string literal holding exactly these bytes: printable ASCII as is, everything else as a
// three-digit octal escape (which never runs into the next character).
inline std::string cppString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '?') {
      out += "\\?";  // no trigraphs
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += '"';
  return out;
}

// "static constexpr std::uint8_t name[] = {...};" (a one-byte array when data is empty, with the
// real size given separately by the caller through std::span(name, size)).
inline std::string cppByteArray(std::string_view name, std::span<const std::uint8_t> data) {
  std::string out = "alignas(16) constexpr std::uint8_t " + std::string(name) + "[] = {";
  if (data.empty()) out += "0";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 16 == 0) out += "\n    ";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x,", data[i]);
    out += buf;
  }
  out += "\n};\n";
  return out;
}

inline std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Writes only when the content changed, so an unchanged output does not rebuild its users.
inline bool writeFileIfChanged(const std::string& path, const std::string& content) {
  if (auto old = readFile(path);
      old && std::string_view(reinterpret_cast<const char*>(old->data()), old->size()) == content) {
    return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

}  // namespace orvela::gen
