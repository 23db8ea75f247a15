# What the program's executable needs of the GTK back end beyond orvela_backend (called from
# src/CMakeLists.txt).
# The executable holds the back end's GLib part; the web engine module, loaded later, links
# against the host core inside the executable: keep all of the core's libraries there and
# export them. Linked as needed: every library the executable names is one more to load and
# bind on each launch, a hand-off included.
function(orvela_link_backend target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set(whole "")
  foreach(lib orvela_host_core orvela_assets orvela_access orvela_url)
    string(APPEND whole ",$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_options(${target} PRIVATE LINKER:--as-needed
                      "LINKER:--whole-archive${whole},--no-whole-archive")
  add_dependencies(${target} orvela_webkit)
endfunction()
