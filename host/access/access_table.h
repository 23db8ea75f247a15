#pragma once
// What pages may call over the bridge: the resolved form of the capabilities, built at build
// time, checked on every call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::host {

struct GrantOrigin {
  bool local = true;
  std::string remotePattern;  // URL pattern with shell-style wildcards when !local
  bool operator==(const GrantOrigin&) const = default;
};

struct CommandGrant {
  std::vector<std::string> windows;   // label patterns, shell-style wildcards, whole label
  std::vector<std::string> webviews;  // label patterns
  GrantOrigin origin;
  std::optional<std::uint64_t> scope;
  bool operator==(const CommandGrant&) const = default;
};

struct AccessTable {
  using Grants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
  Grants allowed;
  Grants denied;
  std::map<std::uint64_t, std::string> commandScopes;  // scope reference -> scope data (JSON)
  std::map<std::string, std::string, std::less<>> globalScopes;  // family -> scope data (JSON)
};

// Where a call comes from.
struct CallSite {
  std::string_view windowLabel;
  std::string_view webviewLabel;
  bool local = false;    // the page's current URL is on the local origin
  std::string_view url;  // the page's current URL
};

// Shell-style wildcard match ('*', '?', '[...]') against the whole text.
bool labelPatternMatches(std::string_view pattern, std::string_view label);

// The grants that let the call run; empty refuses it. A matching denial refuses.
std::vector<const CommandGrant*> checkCall(const AccessTable& table, std::string_view command,
                                           const CallSite& site);

}  // namespace orvela::host
