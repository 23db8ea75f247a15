// Prints what Windows reads from a program's resources, one "key=value" line each: the version
// block (GetFileVersionInfoW, VerQueryValueW: the fixed versions, then the strings of the first
// translation) and the images of the first icon group (width x height x bits, 0 meaning 256).
//   resource_info.exe FILE
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

// Returns 0 or a code from 2 to 5 naming the step that failed. Lines are printed along the way, so
// a failure with 5 comes after the fixed versions.
int printVersion(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return 2;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(file, 0, size, block.data())) return 3;

  // VerQueryValueW returns pointers into block, so block must outlive their use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed)
    return 4;
  // Each DWORD packs two numbers, high word first: 0x00010002 and 0x00030004 print as 1.2.3.4.
  auto quad = [](const wchar_t* key, DWORD ms, DWORD ls) {
    std::wprintf(L"%ls=%u.%u.%u.%u\n", key, HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls));
  };
  quad(L"FixedFileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  quad(L"FixedProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  struct Translation {
    WORD language, codepage;
  }* translation = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation)
    return 5;
  for (const wchar_t* key :
       {L"ProductName", L"ProductVersion", L"FileVersion", L"CompanyName", L"FileDescription"}) {
    wchar_t path[128];
    // String tables are named by language and code page as eight hex digits: 0x0409 and 0x04b0
    // give 040904b0.
    std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
                  translation->codepage, key);
    wchar_t* value = nullptr;
    // An absent string is left out of the output and is not a failure.
    if (VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) && value)
      std::wprintf(L"%ls=%ls\n", key, value);
  }
  return 0;
}

struct ModuleFreer {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};

// Returning FALSE stops after the first group. EnumResourceNamesW then reports failure itself, so
// printIcons tests the stored name instead of its result.
BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = name;
  return FALSE;
}

#pragma pack(push, 2)
// Packing to 2 keeps an entry at 14 bytes, as stored; default alignment would pad it to 16 and
// misplace every entry after the first.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

int printIcons(const wchar_t* file) {
  // Mapped as data, so none of the program's code runs. The module must stay loaded while group
  // and entries are read.
  std::unique_ptr<HINSTANCE__, ModuleFreer> module(
      LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return 6;
  LPWSTR name = nullptr;
  EnumResourceNamesW(module.get(), RT_GROUP_ICON, firstName, reinterpret_cast<LONG_PTR>(&name));
  if (!name) return 7;
  HRSRC info = FindResourceW(module.get(), name, RT_GROUP_ICON);
  HGLOBAL data = info ? LoadResource(module.get(), info) : nullptr;
  const auto* group = data ? static_cast<const WORD*>(LockResource(data)) : nullptr;
  if (!group || SizeofResource(module.get(), info) < 6) return 8;
  const WORD count = group[2];
  // The header is three WORDs with the count last, so six images need 6 + 6 * 14 = 90 bytes.
  if (SizeofResource(module.get(), info) < 6 + count * sizeof(GroupIconEntry)) return 9;
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(group + 3);
  for (WORD i = 0; i < count; ++i)
    std::wprintf(L"Icon=%ux%ux%u\n", entries[i].width, entries[i].height, entries[i].bits);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  // Icons are printed only when the version block was read in full.
  if (int rc = printVersion(argv[1])) return rc;
  return printIcons(argv[1]);
}
