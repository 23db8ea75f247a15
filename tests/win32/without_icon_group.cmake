# cmake -DIN=orvela.rc -DOUT=copy.rc -P without_icon_group.cmake: the resource script without its
# icon group, for a test build of orvela.exe that has none.
file(READ ${IN} script)
string(REGEX REPLACE "\n32512 ICON [^\n]*\n" "\n" stripped "${script}")
if(stripped STREQUAL script)
  message(FATAL_ERROR "${IN} has no line for icon group 32512")
endif()
file(WRITE ${OUT} "${stripped}")
