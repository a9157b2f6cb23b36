# Installs the build into a fresh prefix and starts the installed utility from
# there with nothing pointing at the library: it must find the installed
# libQm_Nio through its own run path, and keep its dialog up until stopped.
# Starting presses no button, so nothing is sent anywhere.
# Usage: cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -DREADELF=<readelf>
#              -DLIBDIR=<lib folder name> -P check_installed_program.cmake

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/runtime)
file(CHMOD ${WORK_DIR}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install into ${prefix} failed:\n${output}")
endif()
set(program ${prefix}/bin/Qm_AddrTool)
if(NOT EXISTS ${program})
  message(FATAL_ERROR "the install put no Qm_AddrTool into ${prefix}/bin")
endif()

execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN/\\.\\./${LIBDIR}\\]")
  message(FATAL_ERROR "the installed program has no run path to ../${LIBDIR}:\n${dynamic}")
endif()

unset(ENV{LD_LIBRARY_PATH})
execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT libraries MATCHES "libQm_Nio\\.so[.0-9]* => ${prefix}/(bin/\\.\\./)?${LIBDIR}/libQm_Nio")
  message(FATAL_ERROR "the installed program does not load the installed library:\n${libraries}")
endif()

set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{XDG_RUNTIME_DIR} ${WORK_DIR}/runtime)
execute_process(COMMAND ${program} TIMEOUT 3
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
  message(FATAL_ERROR "the installed program ended by itself (${result}):\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
