// The simulator under test, started from $QM_DEVSIM on the loopback address
// of the test program ($QM_SIM_TEST_ADDRESS): each test program has its own,
// so that ctest -j can run them side by side.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "devsim_child.h"

namespace simtest {

inline std::string RequiredEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

inline std::string TestAddress() { return RequiredEnv("QM_SIM_TEST_ADDRESS"); }

class SimProcess : public qmsim::DevsimChild {
  public:
    explicit SimProcess(std::string address, std::vector<std::string> extra = {})
        : DevsimChild(RequiredEnv("QM_DEVSIM"), std::move(address), std::move(extra)) {}
};

}  // namespace simtest
