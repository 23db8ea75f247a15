# parseBridgeMessage over any bytes, and decideCall on whatever parses. Valid messages as seeds,
# a dictionary of the message's keys and the catalogue's names, and a mutator that changes a
# parsed message's fields keep most inputs well-formed, so the access decision runs.
# The bridge layer is part of orvela_host_core; without that target its source is built here.
set(bridge_fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp)
set(bridge_fuzz_libs orvela_access_data orvela_access nlohmann_json::nlohmann_json)
if(TARGET orvela_host_core)
  list(PREPEND bridge_fuzz_libs orvela_host_core)
else()
  list(APPEND bridge_fuzz_sources ${PROJECT_SOURCE_DIR}/host/core/bridge_call.cpp)
endif()
orvela_add_fuzzer(bridge SOURCES ${bridge_fuzz_sources} LIBS ${bridge_fuzz_libs}
  DICT ${CMAKE_CURRENT_LIST_DIR}/bridge.dict SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/bridge)
# With the core, the relay's framing too.
if(TARGET orvela_host_core)
  target_compile_definitions(bridge PRIVATE ORVELA_FUZZ_RELAY)
endif()
