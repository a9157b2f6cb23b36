# Fails unless the library's defined dynamic symbols are exactly the 24 exports.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(NOT name STREQUAL "QM_NIO_0")
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT found)
set(expected
  Qm_7204_DA_Get Qm_7204_DA_Get_MultiChannel Qm_7204_DA_Set Qm_7204_DA_Set_MultiChannel
  Qm_7204_DA_Set_OffsetBinary Qm_7608_AD_Get Qm_7608_AD_Get_MultiChannel
  Qm_7608_AD_Set_ChannelInterval Qm_7608_AD_Set_NumOfSampling Qm_7608_AD_Set_OffsetBinary
  Qm_7608_AD_Set_Range Qm_7608_AD_Set_ScanSpeed Qm_7x30_Get_Di Qm_7x30_Get_Do Qm_7x30_Set_Do
  Qm_Close Qm_Get_Dll_Version Qm_Get_Firm_Version Qm_Get_IPAddress Qm_IO_Get_Di Qm_IO_Get_Do
  Qm_IO_Set_Do Qm_Open Qm_Set_IPAddress)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ.\nfound:    ${found}\nexpected: ${expected}")
endif()
message(STATUS "exactly the 24 exports are visible")
