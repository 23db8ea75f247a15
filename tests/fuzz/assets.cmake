# Local page serving over any bytes: a policy text, a request path, and a stored stream that
# may be anything. Nothing may crash, a stream either decodes whole or gives nothing, every hash
# source handed in shows up in the built policy, and the bytes compressed here decode back.
# The seeds hold valid Brotli streams (made with libbrotlienc) after the policy and the path.
orvela_add_fuzzer(assets SOURCES ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
  LIBS orvela_assets PkgConfig::BROTLI
  DICT ${CMAKE_CURRENT_LIST_DIR}/assets.dict SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/assets)
