# Installs the build into a fresh prefix, moves that prefix elsewhere, and uses
# it from outside as a -dev user would:
#  - pkg-config (module Qm_Nio) gives flags that point into the moved prefix;
#  - an outside C file builds with them and runs without LD_LIBRARY_PATH (rpath);
#  - an outside CMake project finds Qm_Nio 0.9 and its target Qm::Nio, and a
#    newer wanted version is refused;
#  - the README's C example builds the way the README says and starts;
#  - the installed qmnio starts from the prefix; the manual pages are there.
# cmake -DBUILD_DIR= -DWORK= -DVERSION= -DC_COMPILER= -DSANITIZE_FLAGS= -DCONSUMER= -DREADME= -P ...
file(REMOVE_RECURSE ${WORK})
set(staged ${WORK}/staged)
set(prefix ${WORK}/moved)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
file(RENAME ${staged} ${prefix})
foreach(file include/Qm_Nio.h lib/pkgconfig/Qm_Nio.pc lib/cmake/Qm_Nio/Qm_NioConfig.cmake
             lib/cmake/Qm_Nio/Qm_NioConfigVersion.cmake share/man/man1/qmnio.1
             share/man/man1/qm-devsim.1 share/man/man1/qm-simctl.1)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()

if(EXISTS ${BUILD_DIR}/gateway/qm-gateway)
  foreach(file bin/qm-gateway share/man/man1/qm-gateway.1 lib/systemd/system/qm-gateway.service)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${file} is not installed")
    endif()
  endforeach()
  run("installed qm-gateway --version" ${prefix}/bin/qm-gateway --version)
endif()

run("installed qmnio --version" ${prefix}/bin/qmnio --version)
if(NOT out STREQUAL "qmnio ${VERSION}\n")
  message(FATAL_ERROR "installed qmnio --version printed '${out}'")
endif()

# pkg-config, from the moved prefix.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
unset(ENV{PKG_CONFIG_LIBDIR})
run("pkg-config --modversion" pkg-config --modversion Qm_Nio)
string(STRIP "${out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config says version ${pc_version}, the build is ${VERSION}")
endif()
run("pkg-config --variable=libdir" pkg-config --variable=libdir Qm_Nio)
string(STRIP "${out}" libdir)
file(REAL_PATH ${libdir} libdir_real)
file(REAL_PATH ${prefix}/lib prefix_lib_real)
if(NOT libdir_real STREQUAL prefix_lib_real)
  message(FATAL_ERROR "pkg-config libdir ${libdir} is not in the moved prefix ${prefix}")
endif()
run("pkg-config --cflags --libs" pkg-config --cflags --libs Qm_Nio)
separate_arguments(pc_flags UNIX_COMMAND "${out}")
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")

run("cc with pkg-config" ${C_COMPILER} ${sanitize} ${CONSUMER}/consumer.c ${pc_flags}
    -Wl,-rpath,${libdir} -o ${WORK}/consumer-pc)
run("consumer built with pkg-config" ${WORK}/consumer-pc)
if(NOT out MATCHES "^Qm-Nio")
  message(FATAL_ERROR "consumer built with pkg-config printed '${out}'")
endif()

# find_package, from the moved prefix.
foreach(wanted ${VERSION_MAJOR_MINOR})
  run("configure with find_package(Qm_Nio ${wanted})" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/cmake-${wanted}
      -DCMAKE_PREFIX_PATH=${prefix} -DQM_NIO_WANTED_VERSION=${wanted} -DCMAKE_C_COMPILER=${C_COMPILER}
      "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
  run("build with find_package" ${CMAKE_COMMAND} --build ${WORK}/cmake-${wanted})
  run("consumer built with find_package" ${WORK}/cmake-${wanted}/consumer)
  if(NOT out MATCHES "^Qm-Nio")
    message(FATAL_ERROR "consumer built with CMake printed '${out}'")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/cmake-too-new
    -DCMAKE_PREFIX_PATH=${prefix} -DQM_NIO_WANTED_VERSION=1.0 -DCMAKE_C_COMPILER=${C_COMPILER}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "Qm_NioConfig.cmake, version: ${VERSION}")
  message(FATAL_ERROR "find_package(Qm_Nio 1.0) was not refused by the version file:\n${err}")
endif()

# The README's C example, built as the README says, in a network namespace
# of its own with no interface up: Qm_Open refuses at once (exit status 1);
# a library the loader cannot find would end it with 127 instead.
file(READ ${README} readme)
string(REGEX MATCH "```c\n(.*int main\\(void\\)[^`]*)```" _ "${readme}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no C example in ${README}")
endif()
file(WRITE ${WORK}/example.c "${CMAKE_MATCH_1}")
run("cc README example" ${C_COMPILER} ${sanitize} ${WORK}/example.c ${pc_flags} -Wl,-rpath,${libdir}
    -o ${WORK}/example)
execute_process(COMMAND unshare --net ${WORK}/example RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the README example ended with ${status}, expected 1 (no interface): ${err}")
endif()
message(STATUS "installed package in ${prefix}: pkg-config, find_package and the README example work")
