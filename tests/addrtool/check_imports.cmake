# Checks how the utility binds to the device access library: it needs
# libQm_Nio.so, binds it at load time, and imports exactly the four Qm_
# functions it calls.
# Usage: cmake -DPROGRAM=<file> -DNM=<nm> -DREADELF=<readelf> -P check_imports.cmake

execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "Qm_[A-Za-z0-9_]+" imported "${undefined}")
list(SORT imported)
set(expected Qm_Get_Dll_Version Qm_Get_IPAddress Qm_Open Qm_Set_IPAddress)
if(NOT imported STREQUAL expected)
  message(FATAL_ERROR "the program imports [${imported}], expected [${expected}]")
endif()

execute_process(COMMAND ${READELF} -d ${PROGRAM}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE readelf_result)
if(NOT readelf_result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libQm_Nio\\.so")
  message(FATAL_ERROR "the program does not need libQm_Nio.so:\n${dynamic}")
endif()
if(NOT dynamic MATCHES "BIND_NOW|FLAGS_1\\)[^\n]*NOW")
  message(FATAL_ERROR "the program does not bind its imports at load time:\n${dynamic}")
endif()
message(STATUS "imports: ${imported}")
