# Hardening of the binaries we ship on Linux: position-independent executables, the stack
# protector, fortified libc calls, and relocations bound at load and then made read-only.
# orvela_harden_shipped(), called once every folder has been added, applies it to the targets of
# every folder but tests/, bench/ and tools/ (build-time generators), which keep the defaults.
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(ORVELA_HARDENING "Build the shipped binaries with PIE, stack protector, FORTIFY, full RELRO"
       ON)
set(orvela_hardening_active OFF)
if(ORVELA_HARDENING AND NOT ORVELA_FUZZ AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(orvela_hardening_active ON)
  check_pie_supported(LANGUAGES C CXX)
  # Level 3 also checks sizes known only at run time (__builtin_dynamic_object_size).
  check_cxx_source_compiles(
    "int main() { char b[4]; return (int)__builtin_dynamic_object_size(b, 0); }"
    ORVELA_HAVE_DYNAMIC_OBJECT_SIZE)
  if(ORVELA_HAVE_DYNAMIC_OBJECT_SIZE)
    set(orvela_fortify_level 3)
  else()
    set(orvela_fortify_level 2)
  endif()
endif()

function(orvela_harden_shipped)
  if(NOT orvela_hardening_active)
    return()
  endif()
  get_property(top DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir ${top})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT relative MATCHES "^(tests|bench|tools)(/|$)")
      orvela_harden_folder(${dir})
    endif()
  endforeach()
endfunction()

function(orvela_harden_folder)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      # FORTIFY works only in optimised code: Debug builds go without it.
      target_compile_options(${target} PRIVATE -fstack-protector-strong
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${orvela_fortify_level}>")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
      endif()
    endforeach()
    if(children)
      orvela_harden_folder(${children})
    endif()
  endforeach()
endfunction()
