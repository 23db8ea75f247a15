#pragma once
// The session history of one web view as the host sees it, for an engine that lists no entries
// (WebView2 has CanGoBack and GoBack only): kept from the documents that commit, so that back and
// forward can pass over the entries the offline route left there (historySteps). Engine-neutral.

#include <cstddef>
#include <string>
#include <vector>

namespace orvela::host {

class SessionHistory {
 public:
  // A top-level navigation to target starts (not a redirect): a traversal the host asked for
  // that goes elsewhere is not coming.
  void started(const std::string& target);
  // A document committed at address: the entry a traversal asked for, the current entry again
  // (a reload, or its own address asked for again, which engines load in place), or a new
  // entry that drops those ahead.
  void committed(const std::string& address);
  // The current document's address changed without a new document (history API, fragment).
  void sameDocument(const std::string& address);
  // The current entry only stood in for its address (the runtime's error page that the offline
  // page replaced): back and forward pass over it as over the offline page.
  void standIn();
  // The host asks the engine to traverse delta entries.
  void traversing(int delta);
  // The addresses in direction (-1 back, 1 forward), nearest first; an entry that stood in
  // as offlinePage.
  std::vector<std::string> entries(int direction, const std::string& offlinePage) const;

 private:
  bool holds(long index) const { return index >= 0 && index < static_cast<long>(entries_.size()); }
  struct Entry {
    std::string address;
    bool standIn = false;
  };
  std::vector<Entry> entries_;
  std::size_t at_ = 0;
  int traversal_ = 0;
};

}  // namespace orvela::host
