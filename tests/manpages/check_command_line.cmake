# The command-line conventions that every tool of the project keeps:
#   --version prints "NAME VERSION" and exits 0;
#   each command line in BAD_LINES (lines separated by "|", words by ",",
#   "-" for none at all) is a usage error: exit status 2 and, with PREFIX
#   set, a message on stderr that starts with "NAME: ".
# cmake -DTOOL= -DVERSION= -DBAD_LINES= [-DPREFIX=1] -P check_command_line.cmake
get_filename_component(name ${TOOL} NAME)
execute_process(COMMAND ${TOOL} --version OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n")
  message(FATAL_ERROR "${name} --version: status ${status}, output '${out}'; expected '${name} ${VERSION}'")
endif()

string(REPLACE "|" "\n" lines "${BAD_LINES}")
string(REPLACE "\n" ";" lines "${lines}")
foreach(line IN LISTS lines)
  string(REPLACE "," ";" words "${line}")
  if(line STREQUAL "-")
    set(words "")
  endif()
  execute_process(COMMAND ${TOOL} ${words} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status TIMEOUT 20)
  if(NOT status EQUAL 2)
    message(SEND_ERROR "${name} ${line}: exit status ${status}, expected 2 (usage error)\n${err}")
  elseif(PREFIX AND NOT err MATCHES "^${name}: ")
    message(SEND_ERROR "${name} ${line}: message does not start with '${name}: ': ${err}")
  endif()
endforeach()
