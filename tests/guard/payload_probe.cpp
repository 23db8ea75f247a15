// Writes this process's hand-off payload to stdout, for the payload tests.
#include <cstdio>

#include "src/guard/instance_posix.h"

int main() {
  const auto p = orvela::guard::currentHandOffPayload();
  return std::fwrite(p.data(), 1, p.size(), stdout) == p.size() ? 0 : 1;
}
