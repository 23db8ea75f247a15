/*
 * Reads catalogue files into a Catalogue of commands, permissions and fully expanded sets, then
 * resolves capability files against it into a table of allowed and denied grants per command.
 * loadCatalogue has to run first, because resolveCapabilities and defaultCommands look permissions
 * up without a check and rely on its sets holding known permission names only. The parsing helpers
 * return a Result or Status, and the first failure is passed straight up, so no partly filled
 * catalogue or table reaches the caller.
 */
#include "tools/gen-access/resolve.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <nlohmann/json.hpp>

namespace orvela::genaccess {

using host::Error;
using host::Result;
using host::Status;
using nlohmann::json;

namespace {

Error fail(const SourceFile& file, const std::string& what) {
  return {file.name + ": " + what};
}

// Exceptions are switched off in the parser, so malformed text comes back as a discarded value and
// is reported with the file's name instead of being thrown.
Result<json> parseObject(const SourceFile& file) {
  json doc = json::parse(file.text, nullptr, false);
  if (doc.is_discarded()) return fail(file, "not valid JSON");
  if (!doc.is_object()) return fail(file, "the top level must be an object");
  return doc;
}

// Unknown keys are refused so that a misspelt key cannot silently drop a grant or a denial.
Status onlyKeys(const SourceFile& file, const json& object, std::string_view where,
                std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      return fail(file, "unknown key '" + key + "' in " + std::string(where));
  }
  return {};
}

// An absent optional key and an empty array both give an empty list, so callers cannot tell them
// apart. "required" demands the key only: an empty array still passes.
Result<std::vector<std::string>> stringList(const SourceFile& file, const json& object,
                                            const std::string& key, bool required) {
  std::vector<std::string> out;
  if (!object.contains(key)) {
    if (required) return fail(file, "'" + key + "' is missing");
    return out;
  }
  // The const operator[] of json must not be given an absent key; the contains() test above rules
  // that out.
  const json& list = object[key];
  if (!list.is_array()) return fail(file, "'" + key + "' must be an array of strings");
  for (const json& item : list) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty())
      return fail(file, "'" + key + "' must hold non-empty strings only");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::string> stringField(const SourceFile& file, const json& object, const std::string& key,
                                bool required) {
  if (!object.contains(key)) {
    if (required) return fail(file, "'" + key + "' is missing");
    return std::string();
  }
  const json& value = object[key];
  // An optional field may be present but empty, and then reads the same as an absent one:
  // "family": "" makes a file without a family.
  if (!value.is_string() || (required && value.get_ref<const std::string&>().empty()))
    return fail(file, "'" + key + "' must be a non-empty string");
  return value.get<std::string>();
}

// Accepts a lowercase letter followed by lowercase letters, digits and underscores, not ending in
// an underscore: "set_title" and "a1" pass, "1a", "_a" and "a_" do not. Since '|', ':' and '-' are
// excluded, names can be joined with those characters without becoming ambiguous.
bool isSnakeName(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z' || name.back() == '_') return false;
  return std::ranges::all_of(
      name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string kebab(std::string name) {
  std::ranges::replace(name, '_', '-');
  return name;
}

// A set as written in its file, with nested sets still unexpanded. The file name is kept because
// expansion runs after all files are read and its errors must still say where the set came from.
struct RawSet {
  std::vector<std::string> entries;
  std::string file;
};

// Expands sets depth first into out.sets. It keeps references to both arguments, so they must
// outlive it, and out.permissions must be complete before the first call.
class SetExpander {
 public:
  SetExpander(const std::map<std::string, RawSet, std::less<>>& raw, Catalogue& out)
      : raw_(raw), out_(out) {}

  // The id must be a key of raw_, as raw_.at() below relies on it. After a failure path_ still
  // holds the open sets, so the expander must not be used again; loadCatalogue stops at the first
  // error.
  Status expand(const std::string& id) {
    // A set enters out_.sets only once it is complete, so finding it there means it is finished. A
    // set shared by several others is therefore worked out once.
    if (out_.sets.contains(id)) return {};
    // path_ holds the sets now being expanded, outermost first, so meeting one of them again is a
    // cycle. The message starts at that set rather than at the route to it: with path_ x, a, b and
    // id a it reads "a -> b -> a".
    if (auto open = std::ranges::find(path_, id); open != path_.end()) {
      std::string cycle = "permission sets form a cycle: ";
      for (auto it = open; it != path_.end(); ++it) cycle += *it + " -> ";
      return Error{raw_.at(id).file + ": " + cycle + id};
    }
    const RawSet& set = raw_.at(id);
    path_.push_back(id);
    std::set<std::string> permissions;
    for (const std::string& entry : set.entries) {
      if (out_.permissions.contains(entry)) {
        permissions.insert(entry);
      } else if (raw_.contains(entry)) {
        if (Status nested = expand(entry); !nested) return nested;
        // The nested call has succeeded, so the entry exists and at() cannot throw.
        const auto& inner = out_.sets.at(entry);
        permissions.insert(inner.begin(), inner.end());
      } else {
        return Error{set.file + ": set '" + id + "' lists '" + entry +
                     "', which is neither a permission nor a set of the catalogue"};
      }
    }
    path_.pop_back();
    out_.sets.emplace(id, std::move(permissions));
    return {};
  }

 private:
  const std::map<std::string, RawSet, std::less<>>& raw_;
  Catalogue& out_;
  std::vector<std::string> path_;
};

// The commands one capability allows and denies. Being sets, they give a command named by several
// permissions its grants only once per capability.
struct CapabilityGrants {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

// Appends one grant per command for the local pages and one per URL: a local capability with two
// URLs adds three grants to each command. Grants from earlier capabilities for the same command
// stay in the list.
void addGrants(host::AccessTable::Grants& grants, const std::set<std::string>& commands,
               const std::vector<std::string>& windows, const std::vector<std::string>& webviews,
               bool local, const std::vector<std::string>& remoteUrls) {
  for (const std::string& command : commands) {
    auto& list = grants[command];
    if (local) list.push_back({windows, webviews, host::GrantOrigin{true, {}}, std::nullopt});
    for (const std::string& url : remoteUrls)
      list.push_back({windows, webviews, host::GrantOrigin{false, url}, std::nullopt});
  }
}

}  // namespace

Result<std::vector<SourceFile>> readSourceFiles(std::span<const std::filesystem::path> paths) {
  std::vector<SourceFile> files;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{path.string() + ": cannot be read"};
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error counts here. An empty file passes with empty text, and parseObject refuses
    // it later as invalid JSON.
    if (in.bad()) return Error{path.string() + ": cannot be read"};
    files.push_back({path.string(), std::move(text).str()});
  }
  return files;
}

// Works in two passes: every file is read first, and sets are expanded only afterwards, because a
// set may name permissions or sets from a later file.
Result<Catalogue> loadCatalogue(std::span<const SourceFile> files) {
  Catalogue catalogue;
  std::map<std::string, RawSet, std::less<>> rawSets;
  std::set<std::string> families;

  for (const SourceFile& file : files) {
    auto parsed = parseObject(file);
    if (!parsed) return parsed.error();
    const json& doc = parsed.value();
    if (Status keys = onlyKeys(file, doc, "a catalogue file", {"family", "commands", "sets"});
        !keys)
      return keys.error();

    auto family = stringField(file, doc, "family", false);
    if (!family) return family.error();
    auto commands = stringList(file, doc, "commands", false);
    if (!commands) return commands.error();
    if (family.value().empty() && !commands.value().empty())
      return fail(file, "commands need a 'family'");
    if (!family.value().empty()) {
      if (!isSnakeName(family.value()))
        return fail(file, "family '" + family.value() + "' is not a lowercase name");
      // A family belongs to a single file, so the duplicate check on commands below can only be
      // set off by a name repeated within the same list.
      if (!families.insert(family.value()).second)
        return fail(file, "family '" + family.value() + "' is catalogued twice");
    }

    for (const std::string& name : commands.value()) {
      if (!isSnakeName(name)) return fail(file, "command '" + name + "' is not a snake_case name");
      const std::string command = family.value() + "|" + name;
      if (!catalogue.commands.insert(command).second)
        return fail(file, "command '" + command + "' is listed twice");
      const std::string prefix = "core:" + family.value() + ":";
      // These assignments never replace an entry: the command has just proved new, and kebab()
      // maps different snake_case names to different results.
      catalogue.permissions[prefix + "allow-" + kebab(name)] = {{command}, {}};
      catalogue.permissions[prefix + "deny-" + kebab(name)] = {{}, {command}};
    }

    if (!doc.contains("sets")) continue;
    if (!doc["sets"].is_array()) return fail(file, "'sets' must be an array");
    for (const json& set : doc["sets"]) {
      if (!set.is_object()) return fail(file, "each set must be an object");
      if (Status keys = onlyKeys(file, set, "a set", {"identifier", "description", "permissions"});
          !keys)
        return keys.error();
      auto id = stringField(file, set, "identifier", true);
      if (!id) return id.error();
      // The description is checked for its type and then dropped; it has no place in the
      // catalogue.
      auto description = stringField(file, set, "description", false);
      if (!description) return description.error();
      auto entries = stringList(file, set, "permissions", true);
      if (!entries) return entries.error();
      // In the file of family "window" a set's name must begin with "core:window:"; in a file
      // without a family, "core:" is enough.
      const std::string owner = family.value().empty() ? "core:" : "core:" + family.value() + ":";
      if (!id.value().starts_with(owner))
        return fail(file, "set '" + id.value() + "' must be named " + owner + "<name>");
      if (rawSets.contains(id.value()))
        return fail(file, "set '" + id.value() + "' is defined twice");
      rawSets.emplace(id.value(), RawSet{std::move(entries).value(), file.name});
    }
  }

  // Permissions are looked up before sets, so a set sharing a permission's name could never be
  // reached. The check waits until here because the permission may come from a later file.
  for (const auto& [id, set] : rawSets) {
    if (catalogue.permissions.contains(id))
      return Error{set.file + ": set '" + id + "' has the name of a permission"};
  }
  // Every set is expanded, used or not, so that a broken catalogue always fails the build.
  SetExpander expander(rawSets, catalogue);
  for (const auto& [id, set] : rawSets) {
    if (Status expanded = expander.expand(id); !expanded) return expanded.error();
  }
  return catalogue;
}

// Each file is one capability, and all of them add to the same table. With no files the table is
// empty, which is not an error.
Result<host::AccessTable> resolveCapabilities(const Catalogue& catalogue,
                                              std::span<const SourceFile> capabilities) {
  host::AccessTable table;
  std::set<std::string> identifiers;
  for (const SourceFile& file : capabilities) {
    auto parsed = parseObject(file);
    if (!parsed) return parsed.error();
    const json& doc = parsed.value();
    if (Status keys = onlyKeys(
            file, doc, "a capability",
            {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"});
        !keys)
      return keys.error();

    auto id = stringField(file, doc, "identifier", true);
    if (!id) return id.error();
    if (!identifiers.insert(id.value()).second)
      return fail(file, "capability '" + id.value() + "' is defined twice");
    auto description = stringField(file, doc, "description", false);
    if (!description) return description.error();
    auto windows = stringList(file, doc, "windows", false);
    if (!windows) return windows.error();
    auto webviews = stringList(file, doc, "webviews", false);
    if (!webviews) return webviews.error();

    bool local = true;
    if (doc.contains("local")) {
      if (!doc["local"].is_boolean()) return fail(file, "'local' must be true or false");
      local = doc["local"].get<bool>();
    }
    std::vector<std::string> remoteUrls;
    if (doc.contains("remote")) {
      const json& remote = doc["remote"];
      if (!remote.is_object()) return fail(file, "'remote' must be an object");
      if (Status keys = onlyKeys(file, remote, "'remote'", {"urls"}); !keys) return keys.error();
      // "urls" must be present when "remote" is, but may be empty. Such a capability passes only
      // if it also covers the local pages, as checked below.
      auto urls = stringList(file, remote, "urls", true);
      if (!urls) return urls.error();
      remoteUrls = std::move(urls).value();
    }
    if (windows.value().empty() && webviews.value().empty())
      return fail(file, "capability '" + id.value() + "' names no window and no web view");
    if (!local && remoteUrls.empty())
      return fail(file, "capability '" + id.value() + "' covers no pages");

    if (!doc.contains("permissions") || !doc["permissions"].is_array())
      return fail(file, "'permissions' must be an array");
    // An empty permission array is accepted and adds no grants.
    CapabilityGrants grants;
    for (const json& entry : doc["permissions"]) {
      if (!entry.is_string())
        return fail(file, "permissions are named by strings; scoped entries are not supported");
      const std::string& name = entry.get_ref<const std::string&>();
      std::vector<std::string> granted;
      // A permission stands for itself and a set for its expanded members, so the loop below sees
      // plain permission names in both cases.
      if (catalogue.permissions.contains(name)) {
        granted.push_back(name);
      } else if (auto set = catalogue.sets.find(name); set != catalogue.sets.end()) {
        granted.assign(set->second.begin(), set->second.end());
      } else {
        return fail(file, "capability '" + id.value() + "' grants '" + name +
                              "', which is neither a permission nor a set of the catalogue");
      }
      for (const std::string& permission : granted) {
        // The lookup cannot miss: the name was either found above or comes from a set that
        // loadCatalogue expanded.
        const Permission& p = catalogue.permissions.find(permission)->second;
        grants.allowed.insert(p.allow.begin(), p.allow.end());
        grants.denied.insert(p.deny.begin(), p.deny.end());
      }
    }
    // A command both allowed and denied goes into both maps; nothing is cancelled out here.
    // Granting a set that allows "window|close" together with "core:window:deny-close" records
    // both.
    addGrants(table.allowed, grants.allowed, windows.value(), webviews.value(), local, remoteUrls);
    addGrants(table.denied, grants.denied, windows.value(), webviews.value(), local, remoteUrls);
  }
  return table;
}

// Collects from the allow lists only, so a denying permission in the set takes no command away.
std::set<std::string> defaultCommands(const Catalogue& catalogue) {
  std::set<std::string> commands;
  auto set = catalogue.sets.find("core:default");
  if (set == catalogue.sets.end()) return commands;
  for (const std::string& permission : set->second) {
    const Permission& p = catalogue.permissions.find(permission)->second;
    commands.insert(p.allow.begin(), p.allow.end());
  }
  return commands;
}

}  // namespace orvela::genaccess
