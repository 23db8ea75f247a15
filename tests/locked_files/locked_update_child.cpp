// One instance's turn: adds its own lines, one update at a time, to the file every instance
// updates. Arguments: the file, this instance's name, how many lines. Exits 0 when every
// update was written.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/utf16.h"
#include "host/core/atomic_file.h"

namespace {

int run(const std::vector<std::string>& args) {
  if (args.size() != 4) return 2;
  const std::string& path = args[1];
  const std::string& name = args[2];
  const int lines = std::atoi(args[3].c_str());
  bool ok = true;
  for (int n = 0; n < lines; ++n) {
    auto added = orvela::host::replaceUnderLock(path, 1 << 20, [&](std::string_view current) {
      return std::string(current) + name + "-" + std::to_string(n) + "\n";
    });
    ok = added.ok() && ok;
  }
  return ok ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(orvela::utf16::toUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
  }
  return run(args);
}
#else
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv, argv + argc));
}
#endif
