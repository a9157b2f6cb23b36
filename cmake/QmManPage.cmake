# qm_tool_man_page(TOOL NAME): the manual page of a tool, made by help2man
# from the tool's own --help and --version each time the tool is linked, so
# that the help text is the page's only source and building a tool alone
# (`--target qm-gateway`) also gives its page. The page is installed when it
# was built; tests/manpages checks every page listed in QM_MAN_PAGES.
# Call it in the folder that defines TOOL. `INCLUDE FILE`: a help2man include
# file with sections of the page's own (FILES, SEE ALSO).
find_program(HELP2MAN help2man)
set(QM_MAKE_MAN_PAGE ${CMAKE_CURRENT_LIST_DIR}/../man/make_page.cmake)

function(qm_tool_man_page tool name)
  cmake_parse_arguments(page_arg "" "INCLUDE" "" ${ARGN})
  if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man is needed for the manual pages: run scripts/install-deps.sh "
                        "(or configure with -DQM_LIBRARY_ONLY=ON)")
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
  add_custom_command(TARGET ${tool} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${name}
            -DOUTPUT=${page} -DINCLUDE=${page_arg_INCLUDE} -P ${QM_MAKE_MAN_PAGE}
    COMMENT "Manual page ${tool}.1 from ${tool} --help"
    VERBATIM)
  # Tool, NAME line and include file ("-": none), for tests/manpages.
  set(include_file "${page_arg_INCLUDE}")
  if(NOT include_file)
    set(include_file "-")
  endif()
  set_property(GLOBAL APPEND PROPERTY QM_MAN_PAGES ${tool} ${name} ${include_file})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endfunction()
