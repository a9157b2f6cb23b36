# Install-time part of release.cmake; it finds the installed files
# under DESTDIR and the install prefix (CPack's staging folder).
set(stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(debug_dir "${QM_WORK_DIR}/debug")
file(REMOVE_RECURSE "${QM_WORK_DIR}")
file(MAKE_DIRECTORY "${debug_dir}")

set(debug_files "")
foreach(program Qm_Nio.dll Qm_AddrTool.exe)
  set(installed "${stage}/bin/${program}")
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "the release has no bin/${program}")
  endif()
  execute_process(COMMAND "${QM_OBJCOPY}" --only-keep-debug "${installed}" "${debug_dir}/${program}.debug"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${QM_OBJCOPY}" --strip-all "--add-gnu-debuglink=${debug_dir}/${program}.debug"
    "${installed}" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND debug_files "${program}.debug")
endforeach()
file(REMOVE "${QM_DEBUG_ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${QM_DEBUG_ZIP}" --format=zip ${debug_files}
  WORKING_DIRECTORY "${debug_dir}" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Debug information: ${QM_DEBUG_ZIP}")

# The wheel is built from a copy, so that the source tree stays clean.
file(COPY "${QM_SOURCE_DIR}/python/" DESTINATION "${QM_WORK_DIR}/python-source"
  PATTERN "build" EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN "__pycache__" EXCLUDE)
file(MAKE_DIRECTORY "${stage}/python")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "QMNIO_SOURCE_ROOT=${QM_SOURCE_DIR}"
    "${QM_PYTHON}" -m pip wheel --quiet --no-deps --no-build-isolation --no-index
    -w "${stage}/python" "${QM_WORK_DIR}/python-source"
  COMMAND_ERROR_IS_FATAL ANY)
