#pragma once
// Collapses a flood of log lines: the first message of each kind passes, the rest are counted.
// A kind is the message with its numbers (counts, times, addresses) taken out, so "failed to
// write 4096 bytes" and "failed to write 512 bytes" are one kind.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvela::host {

class RepeatFilter {
 public:
  // Past maxKinds different kinds every new kind is counted too, so that a stream of distinct
  // messages cannot flood either.
  explicit RepeatFilter(std::size_t maxKinds = 256) : maxKinds_(maxKinds) {}

  // True when this is the first message of its kind.
  bool pass(std::string_view domain, std::string_view message);
  std::uint64_t suppressed() const { return suppressed_; }

  static std::string kindOf(std::string_view domain, std::string_view message);

 private:
  std::size_t maxKinds_;
  std::unordered_set<std::string> seen_;
  std::uint64_t suppressed_ = 0;
};

}  // namespace orvela::host
