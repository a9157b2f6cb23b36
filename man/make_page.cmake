# Writes the manual page of one tool from its own --help and --version:
#   cmake -DHELP2MAN=... -DTOOL=/path/to/tool -DNAME="one line" -DOUTPUT=tool.1
#         [-DINCLUDE=sections.h2m] -P make_page.cmake
# INCLUDE: a help2man include file whose sections (FILES, SEE ALSO, ...) the
# page gets as well.
# A tool with subcommands (a "Subcommands:" list in its help) also gets a
# COMMANDS section with the --help text of every subcommand, so the page holds
# each subcommand's options as well.
foreach(required HELP2MAN TOOL NAME OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make_page.cmake: ${required} is not set")
  endif()
endforeach()

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help exited with ${status}")
endif()

# Subcommand names: the first name of each entry under "Subcommands:", which
# CLI11 indents by two blanks ("  find, get-ip   Find the ...").
set(subcommands "")
string(REPLACE ";" "\\;" help_escaped "${help}")
string(REPLACE "\n" ";" help_lines "${help_escaped}")
set(in_list FALSE)
foreach(line IN LISTS help_lines)
  if(line MATCHES "^Subcommands:")
    set(in_list TRUE)
  elseif(in_list AND line MATCHES "^  ([a-z][a-z0-9-]*)")
    list(APPEND subcommands ${CMAKE_MATCH_1})
  elseif(in_list AND NOT line MATCHES "^ ")
    set(in_list FALSE)
  endif()
endforeach()

# Text as it stands, safe for roff: backslashes escaped, no line read as a request.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(tool_name ${TOOL} NAME)
set(include "")
if(INCLUDE)
  file(READ ${INCLUDE} include)
endif()
if(subcommands)
  string(APPEND include "[COMMANDS]\n")
  foreach(sub IN LISTS subcommands)
    execute_process(COMMAND ${TOOL} ${sub} --help OUTPUT_VARIABLE sub_help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${TOOL} ${sub} --help exited with ${status}")
    endif()
    roff_verbatim("${sub_help}" sub_help)
    string(APPEND include ".SS \"${tool_name} ${sub}\"\n.nf\n${sub_help}.fi\n")
  endforeach()
endif()
set(include_args "")
if(include)
  set(include_file ${OUTPUT}.h2m)
  file(WRITE ${include_file} "${include}")
  set(include_args --include=${include_file})
endif()

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} ${include_args} --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${TOOL}")
endif()
