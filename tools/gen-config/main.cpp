// gen-config: turns the configuration record (config/orvela.json) and the icon files it lists
// into the C++ source of orvela::generated::config(), packageInfo(), windowIconPngs() and
// iconPng32()/iconPng128()/iconPng256() (declared in config/generated_context.h).
//
//   gen-config --config config/orvela.json --root PROJECT_ROOT --out FILE.cpp [--rc FILE.rc]
//
// With --rc it also writes the Windows resource script (icon group 32512 from the listed .ico,
// the version block from productName/version, the manifest config/windows/orvela.manifest).
// The record is checked strictly: an unknown key, a value of the wrong type, an invalid version or
// identifier, or a setting the compiled-in Config cannot carry (declared windows, isolation,
// capabilities in the record, a tray icon, a development URL) fails the build.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/core/context.h"
#include "tools/gen-assets/cpp_emit.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace orvela::gen;

namespace {

struct ConfigError {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) {
  throw ConfigError{message};
}

void onlyKeys(const json& object, const std::string& where, std::set<std::string> allowed) {
  if (!object.is_object()) fail(where + " must be an object");
  for (const auto& [key, value] : object.items()) {
    if (!allowed.count(key)) fail("unknown key " + where + "." + key);
  }
}

const json& member(const json& object, const std::string& where, const std::string& key) {
  if (!object.contains(key)) fail("missing " + where + "." + key);
  return object.at(key);
}

std::string text(const json& object, const std::string& where, const std::string& key) {
  const json& v = member(object, where, key);
  if (!v.is_string()) fail(where + "." + key + " must be a string");
  return v.get<std::string>();
}

bool flag(const json& object, const std::string& where, const std::string& key) {
  const json& v = member(object, where, key);
  if (!v.is_boolean()) fail(where + "." + key + " must be true or false");
  return v.get<bool>();
}

void mustBeNull(const json& object, const std::string& where, const std::string& key,
                const std::string& why) {
  if (object.contains(key) && !object.at(key).is_null()) fail(where + "." + key + ": " + why);
}

void mustBeEmptyArray(const json& object, const std::string& where, const std::string& key,
                      const std::string& why) {
  const json& v = member(object, where, key);
  if (!v.is_array()) fail(where + "." + key + " must be an array");
  if (!v.empty()) fail(where + "." + key + ": " + why);
}

std::vector<std::string> texts(const json& object, const std::string& where,
                               const std::string& key) {
  const json& v = member(object, where, key);
  if (!v.is_array()) fail(where + "." + key + " must be an array of strings");
  std::vector<std::string> out;
  for (const json& e : v) {
    if (!e.is_string()) fail(where + "." + key + " must be an array of strings");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Reverse domain name: dot-separated labels of ASCII letters, digits and '-', at least two.
bool validIdentifier(const std::string& id) {
  if (id.empty() || id.front() == '.' || id.back() == '.' || id.find("..") != std::string::npos ||
      id.find('.') == std::string::npos) {
    return false;
  }
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<Png> pngSize(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() < 24 || !std::equal(kSignature, kSignature + 8, data.begin()) ||
      std::string_view(reinterpret_cast<const char*>(data.data()) + 12, 4) != "IHDR") {
    return std::nullopt;
  }
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]};
  };
  return Png{be32(16), be32(20)};
}

struct IcoImage {
  std::uint32_t size;
  std::vector<std::uint8_t> png;
};

// The images of an ICO file, each of which must be a square 32-bpp PNG.
std::vector<IcoImage> readIco(const std::vector<std::uint8_t>& file, const std::string& name) {
  auto le16 = [&](std::size_t at) {
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8;
  };
  auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
  if (file.size() < 6 || le16(0) != 0 || le16(2) != 1) fail(name + " is not an ICO file");
  const std::uint32_t count = le16(4);
  if (count == 0 || file.size() < 6 + 16 * std::size_t{count}) fail(name + ": bad ICO directory");
  std::vector<IcoImage> images;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * std::size_t{i};
    const std::uint32_t w = file[e] == 0 ? 256 : file[e];
    const std::uint32_t h = file[e + 1] == 0 ? 256 : file[e + 1];
    const std::uint32_t bpp = le16(e + 6);
    const std::uint32_t bytes = le32(e + 8);
    const std::uint32_t offset = le32(e + 12);
    if (std::size_t{offset} + bytes > file.size())
      fail(name + ": image " + std::to_string(i) + " out of bounds");
    std::vector<std::uint8_t> png(file.begin() + offset, file.begin() + offset + bytes);
    const auto size = pngSize(png);
    if (!size) fail(name + ": image " + std::to_string(i) + " is not stored as PNG");
    if (w != h || size->width != w || size->height != h || bpp != 32) {
      fail(name + ": image " + std::to_string(i) +
           " must be a square 32-bpp PNG of its listed size");
    }
    images.push_back({w, std::move(png)});
  }
  return images;
}

// The Windows resource script: icon group 32512 (the .ico's images become icons 1 to 6), the
// version block and the manifest, all in language 1033.
std::string resourceScript(const std::string& productName, const std::string& version,
                           const fs::path& icoPath, const fs::path& manifestPath) {
  const orvela::host::SemVer v = *orvela::host::SemVer::parse(version);
  const std::string numeric = std::to_string(v.major) + "," + std::to_string(v.minor) + "," +
                              std::to_string(v.patch) + ",0";
  auto rcPath = [](const fs::path& p) { return cppString(p.generic_string()); };
  auto value = [](const char* key, const std::string& text) {
    return std::string("      VALUE ") + cppString(key) + ", " + cppString(text) + "\n";
  };
  std::string rc;
  rc += "// Generated by tools/gen-config from config/orvela.json. Do not edit.\n";
  rc += "LANGUAGE 0x09, 0x01  // 1033, English (United States)\n\n";
  rc += "32512 ICON " + rcPath(icoPath) + "\n\n";
  rc += "1 24 " + rcPath(manifestPath) + "  // RT_MANIFEST\n\n";
  rc += "1 VERSIONINFO\n";
  rc += "FILEVERSION " + numeric + "\nPRODUCTVERSION " + numeric + "\n";
  rc += "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\nFILEOS 0x40004\nFILETYPE 0x1\nFILESUBTYPE 0x0\n";
  rc += "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"000004b0\"\n    BEGIN\n";
  rc += value("CompanyName", productName);
  rc += value("FileDescription", productName);
  rc += value("FileVersion", version);
  rc += value("ProductName", productName);
  rc += value("ProductVersion", version);
  rc +=
      "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x0000, "
      "0x04B0\n";
  rc += "  END\nEND\n";
  return rc;
}

struct Generated {
  std::string cpp;
  std::string rc;
};

Generated generate(const json& root, const fs::path& projectRoot) {
  onlyKeys(root, "",
           {"$comment", "productName", "version", "identifier", "build", "app", "bundle", "plugins",
            "package"});
  const std::string productName = text(root, "", "productName");
  const std::string version = text(root, "", "version");
  const std::string identifier = text(root, "", "identifier");
  if (productName.empty()) fail("productName must not be empty");
  if (!orvela::host::SemVer::parse(version))
    fail("version " + version + " is not a semantic version");
  if (!validIdentifier(identifier))
    fail("identifier " + identifier + " is not a reverse domain name");

  const json& build = member(root, "", "build");
  onlyKeys(build, "build", {"frontendDist", "devUrl"});
  const std::string frontendDist = text(build, "build", "frontendDist");
  mustBeNull(build, "build", "devUrl", "the program has no development server");

  const json& app = member(root, "", "app");
  onlyKeys(app, "app", {"windows", "withGlobalApi", "trayIcon", "security"});
  mustBeEmptyArray(app, "app", "windows", "no window is declared; the setup hook creates its own");
  const bool withGlobalApi = flag(app, "app", "withGlobalApi");
  mustBeNull(app, "app", "trayIcon", "the program has no tray icon");

  const json& sec = member(app, "app", "security");
  const std::string s = "app.security";
  onlyKeys(sec, s,
           {"csp", "devCsp", "addHashSourcesToEveryDirective", "freezePrototype", "extraHeaders",
            "assetProtocol", "isolation", "capabilities"});
  const std::string csp = text(sec, s, "csp");
  std::optional<std::string> devCsp;
  if (const json& d = member(sec, s, "devCsp"); !d.is_null()) {
    if (!d.is_string()) fail(s + ".devCsp must be a string or null");
    devCsp = d.get<std::string>();
  }
  const bool addHashes = flag(sec, s, "addHashSourcesToEveryDirective");
  const bool freeze = flag(sec, s, "freezePrototype");
  std::map<std::string, std::string> headers;
  const json& h = member(sec, s, "extraHeaders");
  if (!h.is_object()) fail(s + ".extraHeaders must be an object");
  for (const auto& [k, v] : h.items()) {
    if (!v.is_string()) fail(s + ".extraHeaders." + k + " must be a string");
    headers[k] = v.get<std::string>();
  }
  const json& ap = member(sec, s, "assetProtocol");
  onlyKeys(ap, s + ".assetProtocol", {"enable", "scope"});
  const bool assetEnabled = flag(ap, s + ".assetProtocol", "enable");
  const std::vector<std::string> assetScope = texts(ap, s + ".assetProtocol", "scope");
  mustBeNull(sec, s, "isolation", "isolation is not supported");
  mustBeEmptyArray(sec, s, "capabilities", "capabilities live in config/capabilities/");

  const json& bundle = member(root, "", "bundle");
  onlyKeys(bundle, "bundle", {"iconBase", "icon", "windows"});
  if (text(bundle, "bundle", "iconBase") != "project root") {
    fail("bundle.iconBase must be \"project root\": icon paths are relative to the project root");
  }
  const std::vector<std::string> iconFiles = texts(bundle, "bundle", "icon");
  if (bundle.contains("windows")) {
    const json& w = bundle.at("windows");
    onlyKeys(w, "bundle.windows", {"webviewInstallMode"});
    const json& m = member(w, "bundle.windows", "webviewInstallMode");
    onlyKeys(m, "bundle.windows.webviewInstallMode", {"type", "silent"});
    const std::string type = text(m, "bundle.windows.webviewInstallMode", "type");
    if (type != "downloadBootstrapper" && type != "embedBootstrapper" && type != "skip") {
      fail("bundle.windows.webviewInstallMode.type " + type + " is not known");
    }
    flag(m, "bundle.windows.webviewInstallMode", "silent");
  }

  const json& plugins = member(root, "", "plugins");
  if (!plugins.is_object()) fail("plugins must be an object");
  std::map<std::string, std::string> pluginSettings;
  for (const auto& [k, v] : plugins.items()) pluginSettings[k] = v.dump();

  const json& pkg = member(root, "", "package");
  onlyKeys(pkg, "package", {"authors", "description", "packageName"});
  const std::string authors = text(pkg, "package", "authors");
  const std::string description = text(pkg, "package", "description");
  const std::string packageName = text(pkg, "package", "packageName");

  // Icons: the PNG files by size, the ICO's images for the window icon.
  std::string arrays;
  // One array per distinct content, keyed by the bytes as text: GCC 12 warns falsely about
  // comparing byte vectors.
  std::map<std::string, std::string> arrayOf;
  auto arrayFor = [&](const std::vector<std::uint8_t>& bytes) {
    auto [it, fresh] = arrayOf.try_emplace(std::string(bytes.begin(), bytes.end()),
                                           "kIcon" + std::to_string(arrayOf.size()));
    if (fresh) arrays += cppByteArray(it->second, bytes);
    return "std::span<const std::uint8_t>(" + it->second + ", " + std::to_string(bytes.size()) +
           ")";
  };
  std::map<std::uint32_t, std::string> pngBySize;
  std::string windowIcons;
  bool haveIco = false;
  fs::path icoPath;
  for (const std::string& f : iconFiles) {
    const auto bytes = readFile((projectRoot / f).string());
    if (!bytes) fail("cannot read icon file " + f);
    if (f.ends_with(".png")) {
      const auto size = pngSize(*bytes);
      if (!size || size->width != size->height) fail(f + " is not a square PNG image");
      if (!pngBySize.count(size->width)) pngBySize[size->width] = arrayFor(*bytes);
    } else if (f.ends_with(".ico")) {
      if (haveIco) fail("more than one .ico file listed");
      haveIco = true;
      icoPath = projectRoot / f;
      for (const IcoImage& img : readIco(*bytes, f)) {
        windowIcons += "    {" + std::to_string(img.size) + ", " + arrayFor(img.png) + "},\n";
      }
    } else if (f.ends_with(".icns")) {
      if (bytes->size() < 8 ||
          std::string_view(reinterpret_cast<const char*>(bytes->data()), 4) != "icns") {
        fail(f + " is not an ICNS file");
      }
    } else {
      fail("icon file " + f + " is not .png, .ico or .icns");
    }
  }
  if (!haveIco) fail("bundle.icon lists no .ico file (the window icon and the Windows icon group)");
  for (std::uint32_t size : {32u, 128u, 256u}) {
    if (!pngBySize.count(size)) fail("bundle.icon lists no " + std::to_string(size) + " px PNG");
  }

  auto stringList = [](const std::vector<std::string>& v) {
    std::string out = "{";
    for (const auto& e : v) out += cppString(e) + ", ";
    return out + "}";
  };
  auto stringMap = [](const std::map<std::string, std::string>& m) {
    std::string out = "{";
    // Appended piece by piece: GCC 12 warns falsely about "{" + std::string.
    for (const auto& [k, v] : m) {
      out += '{';
      out += cppString(k);
      out += ", ";
      out += cppString(v);
      out += "}, ";
    }
    return out + "}";
  };

  std::string out;
  out +=
      "// Generated by tools/gen-config from config/orvela.json and the icon files. Do not edit.\n";
  out += "#include <cstdint>\n#include <span>\n\n#include \"config/generated_context.h\"\n\n";
  out += "namespace orvela::generated {\n\nnamespace {\n\n" + arrays;
  out +=
      "\nconst host::EncodedIcon kWindowIcons[] = {\n" + windowIcons + "};\n\n}  // namespace\n\n";
  out += "host::Config config() {\n  host::Config c;\n";
  out += "  c.productName = " + cppString(productName) + ";\n";
  out += "  c.version = " + cppString(version) + ";\n";
  out += "  c.identifier = " + cppString(identifier) + ";\n";
  out += "  c.contentSecurityPolicy = " + cppString(csp) + ";\n";
  out += "  c.devContentSecurityPolicy = " + (devCsp ? cppString(*devCsp) : "std::nullopt") + ";\n";
  out += std::string("  c.addHashSourcesToPolicy = ") + (addHashes ? "true" : "false") + ";\n";
  out += std::string("  c.freezePrototype = ") + (freeze ? "true" : "false") + ";\n";
  out += "  c.extraHeaders = " + stringMap(headers) + ";\n";
  out += std::string("  c.assetProtocolEnabled = ") + (assetEnabled ? "true" : "false") + ";\n";
  out += "  c.assetProtocolScope = " + stringList(assetScope) + ";\n";
  out += std::string("  c.withGlobalApi = ") + (withGlobalApi ? "true" : "false") + ";\n";
  out += "  c.frontendDist = " + cppString(frontendDist) + ";\n";
  out += "  c.iconFiles = " + stringList(iconFiles) + ";\n";
  out += "  c.pluginSettings = " + stringMap(pluginSettings) + ";\n";
  out += "  return c;\n}\n\n";
  out += "host::PackageInfo packageInfo() {\n  host::PackageInfo p;\n";
  out += "  p.name = " + cppString(productName) + ";\n";
  out += "  p.version = host::SemVer::parse(" + cppString(version) +
         ").value();  // checked at build time\n";
  out += "  p.authors = " + cppString(authors) + ";\n";
  out += "  p.description = " + cppString(description) + ";\n";
  out += "  p.packageName = " + cppString(packageName) + ";\n";
  out += "  return p;\n}\n\n";
  out += "std::span<const host::EncodedIcon> windowIconPngs() { return kWindowIcons; }\n\n";
  for (std::uint32_t size : {32u, 128u, 256u}) {
    out += "std::span<const std::uint8_t> iconPng" + std::to_string(size) + "() { return " +
           pngBySize.at(size) + "; }\n";
  }
  out += "\n}  // namespace orvela::generated\n";
  return {out, resourceScript(productName, version, fs::absolute(icoPath),
                              fs::absolute(projectRoot / "config/windows/orvela.manifest"))};
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath;
  std::string rootPath;
  std::string outPath;
  std::string rcPath;
  bool usage = argc % 2 == 0;
  for (int i = 1; i + 1 < argc && !usage; i += 2) {
    const std::string_view f = argv[i];
    if (f == "--config")
      configPath = argv[i + 1];
    else if (f == "--root")
      rootPath = argv[i + 1];
    else if (f == "--out")
      outPath = argv[i + 1];
    else if (f == "--rc")
      rcPath = argv[i + 1];
    else
      usage = true;
  }
  if (usage || configPath.empty() || rootPath.empty() || outPath.empty()) {
    std::fprintf(stderr,
                 "usage: gen-config --config FILE.json --root DIR --out FILE.cpp [--rc FILE.rc]\n");
    return 1;
  }
  try {
    const auto bytes = readFile(configPath);
    if (!bytes) fail("cannot read " + configPath);
    const json root = json::parse(bytes->begin(), bytes->end());
    const Generated g = generate(root, rootPath);
    if (!writeFileIfChanged(outPath, g.cpp)) fail("cannot write " + outPath);
    if (!rcPath.empty() && !writeFileIfChanged(rcPath, g.rc)) fail("cannot write " + rcPath);
  } catch (const ConfigError& e) {
    std::fprintf(stderr, "gen-config: %s: %s\n", configPath.c_str(), e.message.c_str());
    return 1;
  } catch (const json::exception& e) {
    std::fprintf(stderr, "gen-config: %s: %s\n", configPath.c_str(), e.what());
    return 1;
  }
  return 0;
}
