#include "BenchNamespace.h"

#include <sys/stat.h>
#include <cstdlib>

namespace {

bool SameNamespace(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string WhyNotInsideTestBench() {
    const char* bench = std::getenv("QM_BENCH_NAME");
    if (!bench) return "QM_BENCH_NAME is not set: run through scripts/netbench.sh exec";
    // The bench's host namespace is a named one; being in it is being in
    // the very namespace that name refers to.
    const std::string hostNamespace = std::string("/run/netns/") + bench + "-h";
    if (!SameNamespace("/proc/self/ns/net", hostNamespace))
        return "this process is not in the network namespace " + hostNamespace;
    return {};
}
