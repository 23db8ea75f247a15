# URL parser fuzzer: any bytes, with and without fixed bases; a parsed URL's href must parse back
# to itself. Seeds: a few of our own (seeds/url) and, at build time, the inputs of the shared WPT
# urltestdata.json written into the build folder (never committed). Without the shared data the
# fuzzer runs from its own seeds.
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

set(url_wpt_data ${ORVELA_SHARED_DIR}/testdata/wpt/urltestdata.json)
set(url_wpt_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_url_wpt)
file(MAKE_DIRECTORY ${url_wpt_corpus})
if(EXISTS ${url_wpt_data})
  add_custom_command(
    OUTPUT ${url_wpt_corpus}.stamp
    COMMAND ${CMAKE_COMMAND} -DDATA=${url_wpt_data} -DOUT=${url_wpt_corpus}
            -P ${CMAKE_CURRENT_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -E touch ${url_wpt_corpus}.stamp
    DEPENDS ${url_wpt_data} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Seeds for fuzz_url from urltestdata.json"
    VERBATIM)
  add_custom_target(fuzz_url_corpus ALL DEPENDS ${url_wpt_corpus}.stamp)
else()
  message(STATUS "No ${url_wpt_data}: fuzz_url runs from its own seeds only")
endif()
orvela_add_fuzzer(fuzz_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_fuzzer.cpp LIBS orvela_url
  DICT ${CMAKE_CURRENT_LIST_DIR}/url.dict
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/url ${url_wpt_corpus})
