# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, GCC 12).
# Programs link the C and C++ runtimes statically, so an executable needs only DLLs that Windows
# itself ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVELA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVELA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVELA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVELA_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW-w64 tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVELA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# -municode is the project's (cmake/windows.cmake): CMake's compiler checks link a plain main().

# ctest runs the Windows programs under Wine, inside one Xvfb and one private prefix per test
# run (tests/win32/wine_session.py, the one Wine harness); the state lives in the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "python3;${CMAKE_CURRENT_LIST_DIR}/../tests/win32/wine_session.py;run;${CMAKE_BINARY_DIR}/wine")
