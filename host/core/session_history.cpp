/*
 * Follows the engine by its commits: at_ marks the current entry, and a traversal the host asks
 * for is only an offset in traversal_ until started drops it or the next commit uses it up.
 */
#include "host/core/session_history.h"

namespace orvela::host {

void SessionHistory::started(const std::string& target) {
  const long to = static_cast<long>(at_) + traversal_;
  if (traversal_ != 0 && (!holds(to) || entries_[static_cast<std::size_t>(to)].address != target))
    traversal_ = 0;
}

void SessionHistory::committed(const std::string& address) {
  const long to = static_cast<long>(at_) + traversal_;
  if (traversal_ != 0 && holds(to)) {
    at_ = static_cast<std::size_t>(to);
    traversal_ = 0;
    entries_[at_] = {address, false};
    return;
  }
  traversal_ = 0;
  if (!entries_.empty() && entries_[at_].address == address) {
    entries_[at_].standIn = false;
    return;
  }
  // With entries A, B, C and at_ 0, a commit of D leaves A, D.
  if (!entries_.empty()) entries_.resize(at_ + 1);
  entries_.push_back({address, false});
  at_ = entries_.size() - 1;
}

void SessionHistory::sameDocument(const std::string& address) {
  // An unchanged address must not reach committed, which would clear the standIn mark and any
  // pending traversal.
  if (!entries_.empty() && entries_[at_].address == address) return;
  committed(address);
}

void SessionHistory::standIn() {
  if (!entries_.empty()) entries_[at_].standIn = true;
}

void SessionHistory::traversing(int delta) {
  traversal_ = delta;
}

std::vector<std::string> SessionHistory::entries(int direction,
                                                 const std::string& offlinePage) const {
  std::vector<std::string> out;
  if (entries_.empty()) return out;
  // Signed, so that going back from entry 0 gives -1, which holds refuses. The direction must not
  // be 0, or i would never move.
  for (long i = static_cast<long>(at_) + direction; holds(i); i += direction) {
    const Entry& entry = entries_[static_cast<std::size_t>(i)];
    out.push_back(entry.standIn ? offlinePage : entry.address);
  }
  return out;
}

}  // namespace orvela::host
