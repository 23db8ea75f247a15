# Hardening of our own Linux binaries: position-independent executables, the stack protector,
# fortified libc calls, and relocations that are bound at load and then made read-only.
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(ORVELA_HARDENING "Build with PIE, stack protector, FORTIFY and full RELRO" ON)
if(NOT ORVELA_HARDENING OR ORVELA_FUZZ OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)

# Level 3 also checks sizes only known at run time; it needs __builtin_dynamic_object_size. FORTIFY
# works only in optimised code, so Debug builds go without it.
check_cxx_source_compiles("int main() { char b[4]; return (int)__builtin_dynamic_object_size(b, 0); }"
                          ORVELA_HAVE_DYNAMIC_OBJECT_SIZE)
if(ORVELA_HAVE_DYNAMIC_OBJECT_SIZE)
  set(fortify_level 3)
else()
  set(fortify_level 2)
endif()
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")

add_link_options(LINKER:-z,relro LINKER:-z,now)
