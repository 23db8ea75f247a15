# Local page serving over any bytes: a policy text, a request path, and a stored stream that
# may be anything. Nothing may crash, a stream either decodes whole or gives nothing, and every
# hash source handed in shows up in the built policy.
orvela_add_fuzzer(assets SOURCES ${CMAKE_CURRENT_LIST_DIR}/assets.cpp LIBS orvela_assets)
