# The Win32 back end's bridge commands (host/win32/commands_*.cpp): a library of their own, which
# the back end links; it registers them with addWin32Commands (commands_win32.h) from
# Backend::init. Included by host/win32/CMakeLists.txt.
file(GLOB orvela_win32_command_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/commands_*.cpp)
add_library(orvela_win32_commands STATIC ${orvela_win32_command_sources})
target_link_libraries(orvela_win32_commands PUBLIC orvela_host_core orvela_win32 orvela_webview2
                      user32 gdi32 shell32 ole32 advapi32 uuid)
