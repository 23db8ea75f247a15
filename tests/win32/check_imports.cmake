# cmake -DOBJDUMP=... -DEXE=orvela.exe -P check_imports.cmake: the program runs on a bare Windows:
# it imports only DLLs that Windows ships (the C and C++ runtimes are linked in; msvcrt is the
# system's; winhttp, the system's HTTP client, tries a failed address before a retry), and it is
# a GUI-subsystem program that opens no console.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(system_dlls advapi32.dll bcrypt.dll comctl32.dll crypt32.dll gdi32.dll kernel32.dll msvcrt.dll
    ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll version.dll winhttp.dll)
set(dlls)
foreach(line ${lines})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND dlls ${dll})
  if(NOT dll IN_LIST system_dlls)
    message(SEND_ERROR "${EXE} imports ${dll}, which Windows does not ship")
  endif()
endforeach()
if(NOT dlls)
  message(FATAL_ERROR "no imports found in ${EXE}")
endif()
message(STATUS "imports: ${dlls}")
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(SEND_ERROR "${EXE} is not a GUI-subsystem program")
endif()
