# Configures and builds the release preset's program (incrementally when it exists already).
foreach(step "--preset;release" "--build;--preset;release;--target;orvela")
  execute_process(COMMAND ${CMAKE_COMMAND} ${step} WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake ${step} failed: ${result}")
  endif()
endforeach()
