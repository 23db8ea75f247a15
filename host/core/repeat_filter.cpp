/*
 * Reduces each log line to its domain and a text with numbers replaced by #, and lets a line pass
 * only when that key is new and the set has room.
 */
#include "host/core/repeat_filter.h"

namespace orvela::host {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string RepeatFilter::kindOf(std::string_view domain, std::string_view message) {
  std::string kind(domain);
  kind += '\n';
  std::size_t i = 0;
  while (i < message.size()) {
    // Without a hex digit after it, 0x is no address: the 0 becomes # and the x stays.
    if (message.substr(i, 2) == "0x" && i + 2 < message.size() && isHexDigit(message[i + 2])) {
      i += 2;
      while (i < message.size() && isHexDigit(message[i])) ++i;
      kind += '#';
    } else if (isDigit(message[i])) {
      while (i < message.size() && isDigit(message[i])) ++i;
      kind += '#';
    } else {
      kind += message[i++];
    }
  }
  return kind;
}

bool RepeatFilter::pass(std::string_view domain, std::string_view message) {
  std::string kind = kindOf(domain, message);
  // A full set stops growing, which also bounds its memory.
  if (seen_.count(kind) || seen_.size() >= maxKinds_) {
    ++suppressed_;
    return false;
  }
  seen_.insert(std::move(kind));
  return true;
}

}  // namespace orvela::host
