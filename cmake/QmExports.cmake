# Reads nio/Qm_Nio.exports and writes the files made from it. Usable from a
# project (include) and from a script (cmake -P), so that build and checks
# read the same list.

# Sets <prefix>_ORDINALS, <prefix>_NAMES and <prefix>_BYTES (parallel lists,
# in table order) in the caller's scope.
function(qm_read_export_table table prefix)
  file(STRINGS ${table} lines REGEX "^[0-9]")
  set(ordinals "")
  set(names "")
  set(bytes "")
  foreach(line ${lines})
    if(NOT line MATCHES "^([0-9]+) +([A-Za-z0-9_]+) +([0-9]+) *$")
      message(FATAL_ERROR "${table}: malformed line: ${line}")
    endif()
    list(APPEND ordinals ${CMAKE_MATCH_1})
    list(APPEND names ${CMAKE_MATCH_2})
    list(APPEND bytes ${CMAKE_MATCH_3})
  endforeach()
  set(${prefix}_ORDINALS ${ordinals} PARENT_SCOPE)
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_BYTES ${bytes} PARENT_SCOPE)
endfunction()

# Writes `output` only when its content changes, so that a re-configure does
# not relink.
function(qm_write_if_changed output content)
  if(EXISTS ${output})
    file(READ ${output} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${output} "${content}")
endfunction()

# The linker version script of the shared library: the listed names, nothing else.
function(qm_write_version_script table output)
  qm_read_export_table(${table} t)
  set(text "/* Made from Qm_Nio.exports; do not edit. */\nQM_NIO_0 {\n  global:\n")
  foreach(name ${t_NAMES})
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  qm_write_if_changed(${output} "${text}")
endfunction()

# The module-definition file: every name with its ordinal. With `decorated`
# the names carry the 32-bit __stdcall decoration (name@bytes) that the
# objects define; the linker's --kill-at and dlltool's -k strip it from the
# exported names while the import library keeps it for C callers.
function(qm_write_def_file table output decorated)
  qm_read_export_table(${table} t)
  set(text "; Made from Qm_Nio.exports; do not edit.\nLIBRARY \"Qm_Nio.dll\"\nEXPORTS\n")
  list(LENGTH t_NAMES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET t_NAMES ${i} name)
    list(GET t_ORDINALS ${i} ordinal)
    list(GET t_BYTES ${i} size)
    if(decorated)
      string(APPEND text "  ${name}@${size} @${ordinal}\n")
    else()
      string(APPEND text "  ${name} @${ordinal}\n")
    endif()
  endforeach()
  qm_write_if_changed(${output} "${text}")
endfunction()
