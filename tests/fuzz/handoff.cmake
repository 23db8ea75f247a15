# The hand-off decoder over any bytes; its pieces must be valid UTF-8 that rejoins to the text
# ICU decodes from the same bytes. Built from source: src/guard is not part of fuzz builds.
orvela_add_fuzzer(handoff
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/handoff.cpp ${PROJECT_SOURCE_DIR}/src/guard/handoff.cpp
  LIBS ICU::uc DICT ${CMAKE_CURRENT_LIST_DIR}/handoff.dict SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/handoff)
