# URL parser fuzzer: any bytes, with and without fixed bases; a parsed URL's href must parse back
# to itself. Also a seed corpus target, generated from the shared WPT urltestdata.json into the
# build dir (never committed):
#   cmake --build --preset fuzz --target fuzz_url_corpus
#   build/fuzz/tests/fuzz/fuzz_url -dict=tests/fuzz/url.dict -max_total_time=600 \
#     build/fuzz/tests/fuzz/fuzz_url_corpus
# Run as a script (cmake -DDATA=... -DOUT=... -P url.cmake) this file writes that corpus.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  file(READ "${DATA}" json)
  string(JSON count LENGTH "${json}")
  file(MAKE_DIRECTORY "${OUT}")
  math(EXPR last "${count} - 1")
  set(written 0)
  foreach(i RANGE ${last})
    string(JSON input ERROR_VARIABLE err GET "${json}" ${i} input)
    if(err OR input STREQUAL "")
      continue()
    endif()
    file(WRITE "${OUT}/wpt-${i}" "${input}")
    math(EXPR written "${written} + 1")
  endforeach()
  message(STATUS "fuzz_url corpus: ${written} seeds in ${OUT}")
  return()
endif()

orvela_add_fuzzer(fuzz_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_fuzzer.cpp LIBS orvela_url)
add_custom_target(fuzz_url_corpus
  COMMAND ${CMAKE_COMMAND} -DDATA=${ORVELA_SHARED_DIR}/testdata/wpt/urltestdata.json
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/fuzz_url_corpus -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Seed corpus for fuzz_url from urltestdata.json"
  VERBATIM)
