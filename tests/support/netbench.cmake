# netbench.cmake - register tests that run inside a private bench network of
# simulated modules (scripts/netbench.sh), one line per test:
#
#   include(${PROJECT_SOURCE_DIR}/tests/support/netbench.cmake)
#   qm_add_bench_test(NAME bench.discovery.two_modules
#                     COMMAND $<TARGET_FILE:my_bench_test> --gtest_filter=Discovery.*
#                     MODULES 2)
#
# Each test gets a bench of its own: a ctest setup fixture brings it up
# (host namespace with veth0 10.77.0.1/24, MODULES modules at 10.77.0.11...,
# each running qm-devsim), the test's COMMAND runs in the host namespace, and a
# cleanup fixture takes the bench down also when the test failed. Tests of
# different benches therefore run side by side under ctest -j.
#
# Options:
#   MODULES n     modules on the bench (default 1)
#   SIMULATORS m  "each" (one qm-devsim per module) or "one" (one for all);
#                 default: the script's (each up to 64 modules)
#   BENCH name    share one bench between several tests (same MODULES); the
#                 tests that share it run one after the other (RESOURCE_LOCK)
#   TIMEOUT s     timeout of the test itself (default 60)
#   LABELS ...    extra ctest labels; every bench test also has label "bench"
#   OTHER_SEGMENT a second host interface, veth1 10.78.0.1/24, with one more
#                 module (02-11-22-33-55-01 at 10.78.0.11, control NAME-o.ctl)
#
# In the test, these environment variables describe the bench:
#   QM_BENCH_NAME     the bench name (namespaces NAME-h, NAME-s, NAME-m1...)
#   QM_BENCH_STATE    folder with NAME-mK.ctl (control socket of module K,
#                     see tests/support/sim_control.h) and NAME-mK.log
#   QM_BENCH_MODULES  the module count
#   QM_BENCH_MODULE_TABLE  module K's hardware and IPv4 address, "K MAC IP"
#                     a line: read it with tests/support/bench_modules.h or
#                     bench_modules.py (module 1 is 02-11-22-33-44-01 at
#                     10.77.0.11, and so on; scripts/netbench.sh decides)
#   QM_BENCH_HOST_IF  the host's interface, veth0
#
# Bench names carry a short hash of the build folder, so that runs from two
# build folders never share namespaces; a bench left over by an interrupted run
# of the same build folder is replaced. Needs root and the qm-devsim target.

# The function finds the script and the build hash itself, so that it works
# from every folder that includes this file (the two variables below are also
# set in the including folder, for scripts that want them).
get_filename_component(QM_NETBENCH_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../../scripts/netbench.sh" ABSOLUTE)
string(MD5 _qm_bench_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_qm_bench_build_hash}" 0 6 QM_BENCH_RUN_ID)

function(qm_add_bench_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "OTHER_SEGMENT" "NAME;MODULES;BENCH;TIMEOUT;SIMULATORS" "COMMAND;LABELS")
  get_filename_component(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../scripts/netbench.sh" ABSOLUTE)
  string(MD5 build_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_hash}" 0 6 run_id)
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "qm_add_bench_test: NAME and COMMAND are required")
  endif()
  if(NOT ARG_MODULES)
    set(ARG_MODULES 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(ARG_BENCH)
    set(bench_key "${ARG_BENCH}")
  else()
    set(bench_key "${ARG_NAME}")
  endif()
  # Namespace and file names: letters, digits, '-' and '_' only. The name
  # appears twice in a control socket path (/run/qm-netbench/NAME/NAME-mK.ctl),
  # which must stay below the 108-byte socket path limit: long keys are cut
  # and made unique again with a hash.
  string(REGEX REPLACE "[^A-Za-z0-9_-]" "-" bench_suffix "${bench_key}")
  string(LENGTH "${bench_suffix}" suffix_length)
  if(suffix_length GREATER 24)
    string(MD5 key_hash "${bench_key}")
    string(SUBSTRING "${bench_suffix}" 0 16 bench_suffix)
    string(SUBSTRING "${key_hash}" 0 7 key_hash)
    set(bench_suffix "${bench_suffix}-${key_hash}")
  endif()
  set(bench "qm${run_id}-${bench_suffix}")
  set(fixture "netbench-${bench}")

  get_property(known GLOBAL PROPERTY QM_NETBENCH_${bench} SET)
  if(known)
    get_property(known_modules GLOBAL PROPERTY QM_NETBENCH_${bench})
    if(NOT known_modules STREQUAL ARG_MODULES)
      message(FATAL_ERROR "qm_add_bench_test(${ARG_NAME}): bench ${bench_key} has ${known_modules} modules, not ${ARG_MODULES}")
    endif()
  else()
    set_property(GLOBAL PROPERTY QM_NETBENCH_${bench} "${ARG_MODULES}")
    set(simulators "")
    if(ARG_SIMULATORS)
      set(simulators --simulators ${ARG_SIMULATORS})
    endif()
    set(other_segment)
    if(ARG_OTHER_SEGMENT)
      set(other_segment --other-segment)
    endif()
    add_test(NAME ${fixture}.up
             COMMAND ${script} up ${bench} ${ARG_MODULES} --devsim $<TARGET_FILE:qm-devsim> ${simulators} --replace
                     ${other_segment})
    set_tests_properties(${fixture}.up PROPERTIES
      FIXTURES_SETUP ${fixture} TIMEOUT 60 LABELS "bench")
    add_test(NAME ${fixture}.down COMMAND ${script} down ${bench})
    set_tests_properties(${fixture}.down PROPERTIES
      FIXTURES_CLEANUP ${fixture} TIMEOUT 60 LABELS "bench")
  endif()

  add_test(NAME ${ARG_NAME} COMMAND ${script} exec ${bench} ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES
    FIXTURES_REQUIRED ${fixture}
    RESOURCE_LOCK ${fixture}
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "bench;${ARG_LABELS}")
endfunction()
