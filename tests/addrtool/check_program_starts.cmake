# Starts the utility on the offscreen platform and expects it still to be
# running, its dialog up, when the time runs out: it must neither fail to load
# nor end by itself. Starting presses no button, so nothing is sent anywhere.
# Usage: cmake -DPROGRAM=<file> -DRUNTIME_DIR=<empty folder> -P check_program_starts.cmake

file(MAKE_DIRECTORY ${RUNTIME_DIR})
file(CHMOD ${RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{XDG_RUNTIME_DIR} ${RUNTIME_DIR})
execute_process(COMMAND ${PROGRAM} TIMEOUT 3
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
  message(FATAL_ERROR "the program ended by itself (${result}):\n${output}")
endif()
