# The Windows build (toolchain cmake/toolchain-mingw64.cmake, preset "windows"), included by the
# root CMakeLists.txt in place of the native set-up. Target libraries come from Debian's own
# sources and are built here, into the build tree; the generators (config, assets, access) are
# built for the build machine and run there; the tests run under Wine (tests/win32/wine_session.py).

include(ExternalProject)

# Unicode programs: UNICODE defined, entry points wmain and wWinMain.
add_compile_options(-municode)
add_link_options(-municode)
# Windows 10 declarations; functions newer than its first release are looked up at run time.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)

set(ORVELA_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
file(MAKE_DIRECTORY ${ORVELA_DEPS_DIR})

# --- nlohmann-json: Debian's headers, header-only ------------------------------------------------
# Only its own folder is put on the include path: the rest of /usr/include is the build
# machine's.
set(ORVELA_NLOHMANN_JSON_DIR /usr/include/nlohmann CACHE PATH "Debian's nlohmann-json headers")
if(NOT EXISTS ${ORVELA_NLOHMANN_JSON_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found in ${ORVELA_NLOHMANN_JSON_DIR} "
                      "(Debian package nlohmann-json3-dev)")
endif()
file(MAKE_DIRECTORY ${ORVELA_DEPS_DIR}/nlohmann-json)
file(CREATE_LINK ${ORVELA_NLOHMANN_JSON_DIR} ${ORVELA_DEPS_DIR}/nlohmann-json/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ORVELA_DEPS_DIR}/nlohmann-json)

# --- Brotli: built for the target from Debian's source package -----------------------------------
# `apt-get source brotli` needs a deb-src entry (scripts/install-deps.sh adds one). The source is
# fetched once per build tree, in the version of the build machine's libbrotli-dev when that is
# installed (the archive may no longer serve a newer one that its lists name).
set(brotli_dir ${ORVELA_DEPS_DIR}/brotli)
if(NOT EXISTS ${brotli_dir}/source/c/dec/decode.c)
  file(REMOVE_RECURSE ${brotli_dir})
  file(MAKE_DIRECTORY ${brotli_dir}/fetch)
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} libbrotli-dev
                  RESULT_VARIABLE rc OUTPUT_VARIABLE installed ERROR_QUIET)
  set(brotli_request brotli)
  if(rc EQUAL 0 AND installed)
    set(brotli_request brotli=${installed})
  endif()
  message(STATUS "Fetching Debian's source package ${brotli_request}")
  execute_process(COMMAND apt-get source --only-source ${brotli_request}
                  WORKING_DIRECTORY ${brotli_dir}/fetch
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB unpacked LIST_DIRECTORIES true ${brotli_dir}/fetch/brotli-*)
  list(FILTER unpacked EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
  if(rc OR NOT unpacked)
    message(FATAL_ERROR "apt-get source brotli failed (scripts/install-deps.sh adds the deb-src "
                        "entry and dpkg-dev it needs):\n${out}")
  endif()
  list(GET unpacked 0 unpacked)
  file(RENAME ${unpacked} ${brotli_dir}/source)
  file(REMOVE_RECURSE ${brotli_dir}/fetch)
endif()
file(STRINGS ${brotli_dir}/source/debian/changelog brotli_version LIMIT_COUNT 1)
message(STATUS "Brotli for the target: ${brotli_version}")
file(GLOB brotli_common ${brotli_dir}/source/c/common/*.c)
file(GLOB brotli_dec ${brotli_dir}/source/c/dec/*.c)
file(GLOB brotli_enc ${brotli_dir}/source/c/enc/*.c)
# Third-party code: built with its own defaults, without this project's warnings.
add_library(orvela_brotlidec STATIC ${brotli_common} ${brotli_dec})
target_include_directories(orvela_brotlidec SYSTEM PUBLIC ${brotli_dir}/source/c/include)
target_compile_options(orvela_brotlidec PRIVATE -w)
# The encoder only serves tests that compress their own fixtures.
add_library(orvela_brotlienc STATIC EXCLUDE_FROM_ALL ${brotli_enc})
target_link_libraries(orvela_brotlienc PUBLIC orvela_brotlidec)
target_compile_options(orvela_brotlienc PRIVATE -w)
# Under the names the native build gets from pkg-config.
add_library(PkgConfig::BROTLIDEC ALIAS orvela_brotlidec)
add_library(orvela_brotli INTERFACE)
target_link_libraries(orvela_brotli INTERFACE orvela_brotlienc orvela_brotlidec)
add_library(PkgConfig::BROTLI ALIAS orvela_brotli)

# --- GoogleTest: built for the target from Debian's /usr/src/googletest ---------------------------
if(ORVELA_TEST_BUILD)
  set(ORVELA_GOOGLETEST_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${ORVELA_GOOGLETEST_DIR}/src/gtest-all.cc)
    message(FATAL_ERROR "GoogleTest sources not found in ${ORVELA_GOOGLETEST_DIR} "
                        "(Debian package googletest)")
  endif()
  add_library(orvela_gtest STATIC ${ORVELA_GOOGLETEST_DIR}/src/gtest-all.cc)
  target_include_directories(orvela_gtest SYSTEM PUBLIC ${ORVELA_GOOGLETEST_DIR}/include)
  target_include_directories(orvela_gtest PRIVATE ${ORVELA_GOOGLETEST_DIR})
  target_compile_options(orvela_gtest PRIVATE -w)
  # gtest_main has main(); a -municode program starts at wmain.
  add_library(orvela_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/win32/support/gtest_wmain.cpp)
  target_link_libraries(orvela_gtest_main PUBLIC orvela_gtest)
  add_library(GTest::gtest ALIAS orvela_gtest)
  add_library(GTest::gtest_main ALIAS orvela_gtest_main)
endif()

# --- Generators: built for the build machine -----------------------------------------------------
# The same project configured natively with ORVELA_HOST_TOOLS_ONLY; every build checks it (a
# no-op when nothing changed), so a changed generator source reruns what it generates. Built
# unoptimised: their speed does not matter, and GCC 12's optimiser reports false overlap
# warnings (-Wrestrict) in their string code.
set(ORVELA_HOST_TOOLS_JOBS 4 CACHE STRING "Parallel jobs of the build machine's tools build")
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_tools orvela_gen_assets orvela_gen_config gen-access)
set(host_tool_files)
foreach(tool ${host_tools})
  list(APPEND host_tool_files ${host_tools_dir}/bin/${tool})
endforeach()
ExternalProject_Add(orvela_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DORVELA_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Debug
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${host_tools_dir}/bin
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools_dir} -j ${ORVELA_HOST_TOOLS_JOBS}
                --target ${host_tools}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tool_files})
foreach(tool ${host_tools})
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${host_tools_dir}/bin/${tool})
  add_dependencies(${tool} orvela_host_tools)
endforeach()

# --- Tests under Wine ----------------------------------------------------------------------------
# One Wine session (display, prefix, server) per test run, as a ctest fixture; every Windows test
# requires it. A test program is one ctest entry: each Wine start costs a few tenths of a second,
# so the per-case entries of gtest_discover_tests would cost more than the tests.
set(ORVELA_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(ORVELA_WINE_SESSION ${PROJECT_SOURCE_DIR}/tests/win32/wine_session.py)

# orvela_wine_test(<name> <target> [args...]): the program under Wine in the session.
function(orvela_wine_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()

# The test groups call gtest_discover_tests; here it adds one entry per program.
function(gtest_discover_tests target)
  orvela_wine_test(${target} ${target})
endfunction()

if(ORVELA_TEST_BUILD)
  enable_testing()
  add_test(NAME wine_session_start COMMAND python3 ${ORVELA_WINE_SESSION} start ${ORVELA_WINE_STATE})
  add_test(NAME wine_session_stop COMMAND python3 ${ORVELA_WINE_SESSION} stop ${ORVELA_WINE_STATE})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endif()

# --- The parts of the Windows build ----------------------------------------------------------------
# The same layers as the native build, with the Win32 + WebView2 back end.
if(NOT ORVELA_BACKEND STREQUAL "win32")
  message(FATAL_ERROR "the Windows build needs ORVELA_BACKEND=win32 (the windows preset sets it)")
endif()
foreach(dir host/base host/url host/assets host/access config host/core host/win32 src/guard src
            packaging/windows)
  add_subdirectory(${dir})
endforeach()
if(ORVELA_TEST_BUILD)
  add_subdirectory(tests)
  # The Windows benchmarks only: the others need the native build's libraries.
  add_subdirectory(bench/win32)
endif()
