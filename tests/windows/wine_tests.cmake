# qm_add_wine_test(NAME program [args...]): runs a cross-built Windows test
# program under Wine in a private network namespace of its own, with a Wine
# prefix of its own that holds the stand-in arp.exe (tests/windows). The
# x86_64 build runs under wine64. The i686 programs run only on request,
# with QM_WINE32=ON, under 32-bit Wine (scripts/windows.sh --wine32, which
# also makes sure the machine can start 32-bit programs); otherwise they are
# built (so that they compile and link) and nothing runs.
option(QM_WINE32 "Run the i686 test programs under 32-bit Wine" OFF)
find_program(QM_WINE64 wine64 PATHS /usr/lib/wine)
find_program(QM_WINE32_LOADER wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
set(QM_WINE_RUNS OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND QM_WINE64)
  set(QM_WINE_RUNS ON)
  set(QM_WINE_ARCH win64)
  set(QM_WINE_TIMEOUT 300)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4 AND QM_WINE32)
  if(NOT QM_WINE32_LOADER)
    message(FATAL_ERROR "QM_WINE32 needs 32-bit Wine (/usr/lib/wine/wine, Debian's wine32)")
  endif()
  set(QM_WINE_RUNS ON)
  set(QM_WINE_ARCH win32)
  # Where the kernel starts no 32-bit programs, they run emulated: slower.
  set(QM_WINE_TIMEOUT 1800)
endif()

function(qm_add_wine_test name)
  if(NOT QM_WINE_RUNS)
    return()
  endif()
  add_test(NAME ${name} COMMAND env QM_WINE_ARP=$<TARGET_FILE:qm_arp_standin> QM_WINE_ARCH=${QM_WINE_ARCH}
    ${PROJECT_SOURCE_DIR}/tests/tools/private_net.sh
    ${PROJECT_SOURCE_DIR}/tests/windows/wine_run.sh ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS wine TIMEOUT ${QM_WINE_TIMEOUT})
endfunction()
