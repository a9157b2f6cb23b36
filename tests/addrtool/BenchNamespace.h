// Whether this process runs inside a network namespace of its own rather
// than the machine's. The read and write buttons broadcast and connect on
// the subnet, so the tests that press them refuse to run anywhere else.
#ifndef QM_TESTS_ADDRTOOL_BENCHNAMESPACE_H
#define QM_TESTS_ADDRTOOL_BENCHNAMESPACE_H

#include <string>

// Empty when inside the host namespace of the bench named by QM_BENCH_NAME;
// otherwise why not.
std::string WhyNotInsideTestBench();

#endif
