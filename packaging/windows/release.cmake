# The last steps of the Windows release zip, run when it is packed (after
# the programs are installed into it, so this file is included at the end of
# this folder's CMakeLists.txt):
#  - bin/Qm_Nio.dll and bin/Qm_AddrTool.exe are stripped; their debug
#    information goes into Qm_Nio-<version>-<win32|win64>-debug.zip in the
#    build folder, and each stripped file names its .debug file (debuglink);
#  - python/ receives the qmnio package as a wheel, built from python/.
include(${PROJECT_SOURCE_DIR}/cmake/QmPython.cmake)
find_program(QM_RELEASE_OBJCOPY NAMES ${CMAKE_OBJCOPY} ${QM_MINGW_TRIPLE}-objcopy REQUIRED)
install(CODE "
  set(QM_OBJCOPY \"${QM_RELEASE_OBJCOPY}\")
  set(QM_PYTHON \"${QM_PYTHON}\")
  set(QM_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(QM_WORK_DIR \"${CMAKE_BINARY_DIR}/release\")
  set(QM_DEBUG_ZIP \"${CMAKE_BINARY_DIR}/Qm_Nio-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}-debug.zip\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/release_step.cmake\")
  " COMPONENT Qm_Nio_windows)
