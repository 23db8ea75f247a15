// The resources compiled into orvela.exe, read back with the system's resource functions: icon
// group 32512 with the six PNG images of icons/icon.ico as icons 1 to 6, the version block with
// every field, the manifest with its one dependency, everything in language 1033 and nothing else.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/win32/support/files.h"

namespace orvela::test {
namespace {

// Each test maps the built program as plain data, so nothing in it runs, and reads resources back
// through the fixture's helpers. One test takes stock of every type, id and language, and the
// others look inside the icon group, the version block and the manifest. The version block is
// checked twice: parsed byte by byte with parseVersionNode, which shows its order and any extra
// entries, and queried through the system's version functions. Icons and manifest are also
// compared with their source files.
constexpr WORD kEnglishUs = 1033;

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two flags map the file without running its entry point or loading its imports, yet give
    // a handle that the resource functions accept.
    module_ = LoadLibraryExW(orvelaExe().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << ORVELA_EXE << " as data";
  }
  void TearDown() override {
    // TearDown also runs after the assertion in SetUp has failed, and then module_ is still null.
    if (module_) FreeLibrary(module_);
  }

  // The bytes of one resource in language 1033; empty when there is none.
  Bytes resource(LPCWSTR type, WORD id) const {
    HRSRC info = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), kEnglishUs);
    if (info == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, info);
    // LockResource returns a pointer into the mapped module, which lasts only until FreeLibrary,
    // so the bytes are copied out. Neither handle has to be freed.
    const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (data == nullptr) return {};
    return Bytes(data, data + SizeofResource(module_, info));
  }

  // Collects the ids of one type in the order the system reports them. A resource named by a
  // string is listed as 0xFFFF instead of being skipped, so it makes a comparison with the
  // expected ids fail.
  std::vector<WORD> names(LPCWSTR type) const {
    std::vector<WORD> found;
    EnumResourceNamesW(
        module_, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
          auto* out = reinterpret_cast<std::vector<WORD>*>(param);
          // A name is either a small integer carried in the pointer itself or a real string
          // pointer; IS_INTRESOURCE tells them apart, and only the first kind may be cast to an
          // id.
          out->push_back(IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))
                                              : WORD{0xFFFF});
          // Returning FALSE would end the enumeration after the first entry.
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

  // Lists each language in which one resource exists, so a second translation shows up as an extra
  // element; the result is empty when the resource isn't found.
  std::vector<WORD> languages(LPCWSTR type, WORD id) const {
    std::vector<WORD> found;
    EnumResourceLanguagesW(
        module_, type, MAKEINTRESOURCEW(id),
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) -> BOOL {
          reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

  HMODULE module_ = nullptr;
};

TEST_F(Resources, OnlyTheFourKindsAllInLanguage1033) {
  std::set<ULONG_PTR> types;
  EnumResourceTypesW(
      module_,
      [](HMODULE, LPWSTR type, LONG_PTR param) -> BOOL {
        // A type named by a string becomes the largest possible value, which isn't in the expected
        // set, so a custom type can't go unnoticed.
        reinterpret_cast<std::set<ULONG_PTR>*>(param)->insert(
            IS_INTRESOURCE(type) ? reinterpret_cast<ULONG_PTR>(type) : ~ULONG_PTR{0});
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&types));
  EXPECT_EQ(types, (std::set<ULONG_PTR>{3, 14, 16, 24}));  // RT_ICON, GROUP_ICON, VERSION, MANIFEST

  // The lists are compared whole, so a missing, additional or string-named resource fails here,
  // and so does a different order.
  EXPECT_EQ(names(RT_GROUP_ICON), std::vector<WORD>{32512});
  EXPECT_EQ(names(RT_ICON), (std::vector<WORD>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(names(RT_VERSION), std::vector<WORD>{1});
  EXPECT_EQ(names(RT_MANIFEST), std::vector<WORD>{1});
  const std::vector<WORD> english{kEnglishUs};
  EXPECT_EQ(languages(RT_GROUP_ICON, 32512), english);
  for (WORD id = 1; id <= 6; ++id) EXPECT_EQ(languages(RT_ICON, id), english) << "icon " << id;
  EXPECT_EQ(languages(RT_VERSION, 1), english);
  EXPECT_EQ(languages(RT_MANIFEST, 1), english);
}

TEST_F(Resources, IconGroupHoldsTheSixPngImagesAsIcons1To6) {
  const std::vector<IcoImage> ico = icoImages(readSourceFile("icons/icon.ico"));
  ASSERT_EQ(ico.size(), 6u);
  const Bytes group = resource(RT_GROUP_ICON, 32512);
  // A 6-byte header and six entries of 14 bytes make 90 bytes. This has to be an assertion,
  // because the reads below index into the group without further checks.
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  EXPECT_EQ(le16(&group[0]), 0u);  // reserved
  EXPECT_EQ(le16(&group[2]), 1u);  // icons
  ASSERT_EQ(le16(&group[4]), 6u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Entry i starts at 6 + 14 * i, so entry 2 is at byte 34.
    const std::uint8_t* e = &group[6 + 14 * i];
    // One byte can't hold 256, so the icon format writes that size as 0.
    EXPECT_EQ(e[0] == 0 ? 256u : e[0], sizes[i]);  // width
    EXPECT_EQ(e[1] == 0 ? 256u : e[1], sizes[i]);  // height
    EXPECT_EQ(le16(e + 6), 32u);                   // bits per pixel
    // A group entry ends in the id of an RT_ICON resource, where an .ico file has the offset of
    // the image. The id found here leads to the image checked below.
    const WORD id = static_cast<WORD>(le16(e + 12));
    EXPECT_EQ(id, i + 1);
    const Bytes icon = resource(RT_ICON, id);
    EXPECT_EQ(le32(e + 8), icon.size());
    // The 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum) take
    // 33 bytes, which covers the reads up to icon[25].
    ASSERT_GE(icon.size(), 33u);
    EXPECT_EQ(Bytes(icon.begin(), icon.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    // PNG stores its integers big-endian, unlike the little-endian fields of the group.
    EXPECT_EQ(be32(&icon[16]), sizes[i]);  // IHDR width
    EXPECT_EQ(be32(&icon[20]), sizes[i]);  // IHDR height
    EXPECT_EQ(icon[24], 8);                // 8 bits per channel
    EXPECT_EQ(icon[25], 6);                // RGBA: 32 bits per pixel
    EXPECT_EQ(icon, ico[static_cast<std::size_t>(i)].bytes) << "the bytes of icons/icon.ico";
  }
}

// One node of a version resource: key, value and children (VS_VERSIONINFO, StringFileInfo, ...).
struct VersionNode {
  std::wstring key;
  WORD type = 0;  // 0 binary, 1 text
  Bytes value;    // binary value, or the UTF-16 text's bytes without its NUL
  std::vector<VersionNode> children;
};

// Rounds an offset up to the next multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t align4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// Reads the node at offset at and, by recursion, its children. Returns false when a length doesn't
// fit; node may then be partly filled. On success *end is the offset just past the node, without
// the padding that may follow. Offsets count from the start of data, which is also what the
// alignment refers to.
bool parseVersionNode(const Bytes& data, std::size_t at, VersionNode* node, std::size_t* end) {
  if (at + 6 > data.size()) return false;
  const std::size_t length = le16(&data[at]);
  const std::size_t valueLength = le16(&data[at + 2]);
  node->type = static_cast<WORD>(le16(&data[at + 4]));
  // The minimum of 6 also guarantees progress: a child of length 0 would end where it began and
  // keep the loop over the children running forever.
  if (length < 6 || at + length > data.size()) return false;
  *end = at + length;
  std::size_t p = at + 6;
  while (p + 1 < *end && le16(&data[p]) != 0) {
    node->key.push_back(static_cast<wchar_t>(le16(&data[p])));
    p += 2;
  }
  // Skips the key's NUL, then the padding. For the root, the 15 characters of VS_VERSION_INFO end
  // at 6 + 30 = 36, the NUL at 38, and the value starts at 40.
  p = align4(p + 2);
  // The length field counts 16-bit units for text but bytes for binary data, so a text length of 6
  // means 12 bytes.
  const std::size_t valueBytes = node->type == 1 ? valueLength * 2 : valueLength;
  if (p + valueBytes > *end) return false;
  node->value.assign(data.begin() + p, data.begin() + p + valueBytes);
  // Drops the terminator, and any further NULs used as filling, so that values compare equal to
  // plain literals.
  if (node->type == 1) {
    while (node->value.size() >= 2 && node->value[node->value.size() - 1] == 0 &&
           node->value[node->value.size() - 2] == 0)
      node->value.resize(node->value.size() - 2);
  }
  // For a node without children the rounding may move p past *end, and the loop is then skipped.
  p = align4(p + valueBytes);
  while (p < *end) {
    VersionNode child;
    std::size_t childEnd = 0;
    if (!parseVersionNode(data, p, &child, &childEnd)) return false;
    node->children.push_back(std::move(child));
    p = align4(childEnd);
  }
  return true;
}

// Joins each pair of bytes into one character, low byte first; a single byte left over at the end
// is ignored.
std::wstring text(const Bytes& utf16) {
  std::wstring out;
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2)
    out.push_back(static_cast<wchar_t>(le16(&utf16[i])));
  return out;
}

TEST_F(Resources, VersionBlockHasEveryFieldAndNothingElse) {
  const Bytes data = resource(RT_VERSION, 1);
  ASSERT_FALSE(data.empty());
  VersionNode root;
  std::size_t end = 0;
  ASSERT_TRUE(parseVersionNode(data, 0, &root, &end));
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  // The size must match before the memcpy below, which copies a whole structure out of the byte
  // vector.
  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root.value.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, 0x40004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(fixed.dwFileType, 1u);      // VFT_APP
  EXPECT_EQ(fixed.dwFileSubtype, 0u);
  EXPECT_EQ(fixed.dwFileDateMS, 0u);
  EXPECT_EQ(fixed.dwFileDateLS, 0u);

  // The map points into root.children, so root must stay alive and unchanged while blocks is in
  // use.
  std::map<std::wstring, const VersionNode*> blocks;
  for (const VersionNode& child : root.children) blocks[child.key] = &child;
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks.count(L"StringFileInfo"), 1u);
  ASSERT_EQ(blocks.count(L"VarFileInfo"), 1u);

  const VersionNode& strings = *blocks[L"StringFileInfo"];
  ASSERT_EQ(strings.children.size(), 1u);
  const VersionNode& table = strings.children[0];
  EXPECT_EQ(table.key, L"000004b0");  // language neutral, code page 1200
  // A vector of pairs, not a map, so the comparison also covers the order of the entries and any
  // repeated key.
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const VersionNode& entry : table.children)
    entries.emplace_back(entry.key, text(entry.value));
  const std::vector<std::pair<std::wstring, std::wstring>> expected{{L"CompanyName", L"Orvela"},
                                                                    {L"FileDescription", L"Orvela"},
                                                                    {L"FileVersion", L"0.1.0"},
                                                                    {L"ProductName", L"Orvela"},
                                                                    {L"ProductVersion", L"0.1.0"}};
  EXPECT_EQ(entries, expected);

  const VersionNode& vars = *blocks[L"VarFileInfo"];
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, L"Translation");
  // Two little-endian words, language 0 and code page 0x04B0 (1200): the same pair that the string
  // table's key spells as 000004b0.
  EXPECT_EQ(vars.children[0].value, (Bytes{0x00, 0x00, 0xB0, 0x04}));
}

TEST_F(Resources, VersionQueriesAnswerAsTheFilePropertiesShow) {
  const std::wstring exe = orvelaExe();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // The high word is the major number and the low word the minor one, so 0x00000001 reads as 0.1.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 0);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 1);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0000);
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 0x04B0);
  const std::pair<const wchar_t*, const wchar_t*> strings[] = {{L"CompanyName", L"Orvela"},
                                                               {L"FileDescription", L"Orvela"},
                                                               {L"FileVersion", L"0.1.0"},
                                                               {L"ProductName", L"Orvela"},
                                                               {L"ProductVersion", L"0.1.0"}};
  for (const auto& [key, expected] : strings) {
    // The path names the string table by language and code page in hex, as given by the
    // Translation value checked above.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), &value, &length))
        << host::win32::toUtf8(key);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), expected);
  }
  // A string that isn't in the table makes the query fail, rather than return an empty value.
  EXPECT_FALSE(
      VerQueryValueW(info.data(), L"\\StringFileInfo\\000004b0\\LegalCopyright", &value, &length));
}

// The search resumes one character after each match begins, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Resources, ManifestDeclaresExactlyTheCommonControlsDependency) {
  const Bytes bytes = resource(RT_MANIFEST, 1);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, readSourceFile("config/windows/orvela.manifest"));
  const std::string xml(bytes.begin(), bytes.end());
  EXPECT_EQ(count(xml, "<dependency>"), 1u);
  EXPECT_EQ(count(xml, "<dependentAssembly>"), 1u);
  EXPECT_EQ(count(xml, "<assemblyIdentity"), 1u);
  for (const char* attribute :
       {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_EQ(count(xml, attribute), 1u) << attribute;
  }
  // No execution level, no DPI awareness, no supported-OS list.
  for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness",
                             "compatibility", "supportedOS", "windowsSettings"}) {
    // These are searched as bare substrings, so an element, an attribute or even a comment
    // containing one of them fails the test.
    EXPECT_EQ(count(xml, absent), 0u) << absent;
  }
}

}  // namespace
}  // namespace orvela::test
