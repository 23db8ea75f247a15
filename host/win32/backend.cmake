# What the program's executable needs of the Win32 back end beyond orvela_backend (called from
# src/CMakeLists.txt): a GUI-subsystem program (no console) that starts at wmain (-municode, set
# for the whole Windows build), with the executable's resources (icon group 32512, version
# block, manifest) compiled in. The C and C++ runtimes are linked statically (the toolchain).
function(orvela_link_backend target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(${target} PRIVATE ${ORVELA_RESOURCE_SCRIPT})
  add_dependencies(${target} orvela_resource_script)
  target_link_options(${target} PRIVATE -municode)
  # The shipped executable goes without its symbol table (half its size); test builds keep
  # theirs for debugging.
  if(NOT ORVELA_TEST_BUILD)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
