// A stand-in for an application registered for a scheme or run as a file: appends the
// arguments it was started with, one line each after a line with their count, to the file
// ORVELA_ARGV_LOG names.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/win32/utf16.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t log[MAX_PATH];
  if (!GetEnvironmentVariableW(L"ORVELA_ARGV_LOG", log, MAX_PATH)) return 2;
  FILE* out = _wfopen(log, L"ab");
  if (!out) return 3;
  std::string text = std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) text += orvela::host::win32::toUtf8(argv[i]) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return 0;
}
