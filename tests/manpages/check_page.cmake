# Fails when a built manual page no longer says what its tool's --help says:
#  1. the page made afresh from the tool as it is now equals the built page
#     (apart from the date in its title line);
#  2. every option that --help names (and every subcommand's --help) is in the page.
# cmake -DHELP2MAN= -DTOOL= -DNAME= -DPAGE= -DMAKE_PAGE= -DWORK= [-DINCLUDE=] -P check_page.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(tool_name ${TOOL} NAME)
set(fresh ${WORK}/${tool_name}.1)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DTOOL=${TOOL} -DNAME=${NAME} -DOUTPUT=${fresh}
          -DINCLUDE=${INCLUDE} -P ${MAKE_PAGE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "making ${tool_name}.1 afresh failed")
endif()
if(NOT EXISTS ${PAGE})
  message(FATAL_ERROR "no built page ${PAGE}")
endif()

function(page_body file out)
  file(READ ${file} text)
  string(REGEX REPLACE "\n\\.TH [^\n]*" "\n.TH" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
page_body(${PAGE} built)
page_body(${fresh} made)
if(NOT built STREQUAL made)
  message(FATAL_ERROR "${PAGE} differs from the page made from ${tool_name} --help now: "
                      "it is stale (diff ${PAGE} ${fresh})")
endif()

# Every long option of the help texts, looked up in the page's plain text.
file(READ ${PAGE} page)
string(REPLACE "\\-" "-" page "${page}")
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help)
set(all_help "${help}")
if(EXISTS ${fresh}.h2m)
  file(STRINGS ${fresh}.h2m sections REGEX "^\\.SS ")
  foreach(section IN LISTS sections)
    string(REGEX MATCH "\\.SS \"[^ ]+ ([^\"]+)\"" _ "${section}")
    execute_process(COMMAND ${TOOL} ${CMAKE_MATCH_1} --help OUTPUT_VARIABLE sub_help)
    string(APPEND all_help "${sub_help}")
  endforeach()
endif()
string(REGEX MATCHALL "--[a-z][a-z0-9-]+" options "${all_help}")
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count EQUAL 0)
  message(FATAL_ERROR "${tool_name} --help names no option at all")
endif()
foreach(option IN LISTS options)
  string(FIND "${page}" "${option}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${option} from ${tool_name} --help is missing in ${PAGE}")
  endif()
endforeach()
message(STATUS "${tool_name}.1 matches --help (${count} options)")
