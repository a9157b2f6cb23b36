# qm_add_wine_test(NAME program [args...]): runs a cross-built Windows test
# program under wine64 in a private network namespace of its own, with a Wine
# prefix of its own that holds the stand-in arp.exe (tests/windows). Only the
# x86_64 build can run under wine64; for i686 the programs are built (so that
# they compile and link) and nothing runs.
find_program(QM_WINE64 wine64 PATHS /usr/lib/wine)
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND QM_WINE64)
  set(QM_WINE_RUNS ON)
else()
  set(QM_WINE_RUNS OFF)
endif()

function(qm_add_wine_test name)
  if(NOT QM_WINE_RUNS)
    return()
  endif()
  add_test(NAME ${name} COMMAND env QM_WINE_ARP=$<TARGET_FILE:qm_arp_standin>
    ${PROJECT_SOURCE_DIR}/tests/tools/private_net.sh
    ${PROJECT_SOURCE_DIR}/tests/windows/wine_run.sh ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS wine TIMEOUT 300)
endfunction()
