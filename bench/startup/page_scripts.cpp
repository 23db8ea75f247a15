// Writes the scripts Orvela gives every page, so that the yardstick doing Orvela's work runs the
// very same ones: page_scripts PAGE-FILE RELAY-FILE.
#include <cstdio>
#include <fstream>

#include "host/core/page_bridge.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE-FILE RELAY-FILE\n", argv[0]);
    return 2;
  }
  std::ofstream(argv[1], std::ios::binary) << orvela::host::bridge::pageScript();
  std::ofstream(argv[2], std::ios::binary) << orvela::host::bridge::relayScript();
  return 0;
}
