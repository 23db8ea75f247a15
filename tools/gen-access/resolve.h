#pragma once
// Turns the host's command catalogue and the capability files into the access table the
// program carries.
//
// A catalogue file (host/catalogue/<family>.json):
//   {"family": "window", "commands": ["title", "set_title", ...],
//    "sets": [{"identifier": "core:window:default", "description": "...",
//              "permissions": ["core:window:allow-title", ...]}]}
// Each command "set_title" of family "window" is the bridge command "window|set_title" and
// brings two permissions, "core:window:allow-set-title" and "core:window:deny-set-title". A file
// without "family" holds only sets ("core:default"). A set lists permissions and other sets.
//
// A capability file (config/capabilities/*.json):
//   {"identifier": "...", "description": "...", "windows": ["main"], "webviews": [],
//    "local": true, "remote": {"urls": ["https://example.com/*"]},
//    "permissions": ["core:window:default", "core:window:deny-close"]}
// Every command a granted permission allows gets one grant for the local pages (when "local",
// the default) and one per remote URL pattern; denying permissions fill the denied map alike.

#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/access/access_table.h"
#include "host/base/result.h"

namespace orvela::genaccess {

struct SourceFile {
  std::string name;  // shown in messages
  std::string text;
};

struct Permission {
  std::vector<std::string> allow;  // bridge commands
  std::vector<std::string> deny;
};

struct Catalogue {
  std::set<std::string, std::less<>> commands;  // "<family>|<command>"
  std::map<std::string, Permission, std::less<>> permissions;
  // Each set with every permission it stands for, nested sets expanded.
  std::map<std::string, std::set<std::string>, std::less<>> sets;
};

host::Result<std::vector<SourceFile>> readSourceFiles(std::span<const std::filesystem::path> paths);

// Fails on malformed files, names used twice, unknown names in sets and cycles among sets.
host::Result<Catalogue> loadCatalogue(std::span<const SourceFile> files);

// Fails on malformed files, identifiers used twice and grants of unknown names.
host::Result<host::AccessTable> resolveCapabilities(const Catalogue& catalogue,
                                                    std::span<const SourceFile> capabilities);

// The commands "core:default" allows; none when the catalogue has no such set.
std::set<std::string> defaultCommands(const Catalogue& catalogue);

// C++ sources: orvela::generated::accessTable(), and orvela::host::catalogueCommands() with
// defaultCommands().
std::string accessTableSource(const host::AccessTable& table);
std::string catalogueSource(const Catalogue& catalogue);

}  // namespace orvela::genaccess
