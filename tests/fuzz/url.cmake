# URL parser fuzzer: any bytes, with and without a fixed base; a parsed URL's href must parse
# back to itself.
orvela_add_fuzzer(fuzz_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_fuzzer.cpp LIBS orvela_url)
