# qmnio end to end: the bench tests run in the host namespace of a bench with
# one simulated module; the slow not-found case has a bench of its own so that
# it runs beside the others, and assign's address check one with two modules.
if(NOT TARGET qmnio OR NOT TARGET qm-devsim)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/tests/support/netbench.cmake)

add_executable(cli_bench_tests bench_test.cpp run_tool.cpp)
target_link_libraries(cli_bench_tests PRIVATE qm_test_support)
target_link_libraries(cli_bench_tests PRIVATE GTest::gtest_main)
target_compile_definitions(cli_bench_tests PRIVATE QMNIO_PATH="$<TARGET_FILE:qmnio>")
add_dependencies(cli_bench_tests qmnio)

qm_add_bench_test(NAME cli.bench.tool
  COMMAND $<TARGET_FILE:cli_bench_tests>
          --gtest_filter=BenchCli.*:-BenchCli.UnknownHardwareAddressIsNotFound
  TIMEOUT 120)
qm_add_bench_test(NAME cli.bench.assign
  COMMAND $<TARGET_FILE:cli_bench_tests> --gtest_filter=BenchAssign.*
  MODULES 2
  TIMEOUT 120)
qm_add_bench_test(NAME cli.bench.hosts
  COMMAND $<TARGET_FILE:cli_bench_tests> --gtest_filter=BenchHosts.*
  MODULES 3
  TIMEOUT 120)
qm_add_bench_test(NAME cli.bench.not_found
  COMMAND $<TARGET_FILE:cli_bench_tests> --gtest_filter=BenchCli.UnknownHardwareAddressIsNotFound
  TIMEOUT 60)

add_executable(cli_scan_bench_tests scan_bench_test.cpp run_tool.cpp)
target_link_libraries(cli_scan_bench_tests PRIVATE qm_test_support)
target_link_libraries(cli_scan_bench_tests PRIVATE GTest::gtest_main)
target_compile_definitions(cli_scan_bench_tests PRIVATE QMNIO_PATH="$<TARGET_FILE:qmnio>")
add_dependencies(cli_scan_bench_tests qmnio)
qm_add_bench_test(NAME cli.bench.scan MODULES 3
  COMMAND $<TARGET_FILE:cli_scan_bench_tests>
  TIMEOUT 60)

add_test(NAME cli.isolated
  COMMAND cli_bench_tests --gtest_filter=IsolatedCli.*)

# --interface on a host with two usable interfaces.
add_executable(cli_interface_bench_tests interface_bench_test.cpp run_tool.cpp)
target_include_directories(cli_interface_bench_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(cli_interface_bench_tests PRIVATE GTest::gtest_main)
target_compile_definitions(cli_interface_bench_tests PRIVATE QMNIO_PATH="$<TARGET_FILE:qmnio>")
add_dependencies(cli_interface_bench_tests qmnio)
qm_add_bench_test(NAME cli.bench.interface OTHER_SEGMENT TIMEOUT 60
  COMMAND $<TARGET_FILE:cli_interface_bench_tests>)
