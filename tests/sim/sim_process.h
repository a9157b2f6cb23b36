// Runs qm-devsim as a child process for loopback tests: bound to one
// 127.x.y.z address of the test's own, with its control socket and log in a
// fresh temporary folder. The binary comes from $QM_DEVSIM.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"

extern char** environ;

namespace simtest {

class SimProcess {
 public:
  explicit SimProcess(std::string address, std::vector<std::string> extra = {}) : address_(std::move(address)) {
    const char* binary = std::getenv("QM_DEVSIM");
    if (!binary) throw std::runtime_error("QM_DEVSIM is not set (path of qm-devsim)");
    char folder[] = "/tmp/qm-simtest-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    control_path_ = folder_ + "/sim.ctl";
    log_path_ = folder_ + "/sim.log";
    std::vector<std::string> args{binary, "--bind", address_, "--control", control_path_, "--log", log_path_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, binary, nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error(std::string("cannot start ") + binary);
    }
    try {
      control_ = std::make_unique<qmsim::SimControl>(control_path_, 5000);
    } catch (...) {
      Stop();
      throw;
    }
  }

  ~SimProcess() {
    Stop();
    std::remove(log_path_.c_str());
    rmdir(folder_.c_str());
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  qmsim::SimControl& control() { return *control_; }
  const std::string& address() const { return address_; }
  const std::string& control_path() const { return control_path_; }

  // Ends the simulator with SIGTERM and returns its exit status: 0 when it
  // shut down cleanly (under the sanitizers also: no leak, no error).
  int Stop() {
    if (pid_ <= 0) return exit_status_;
    control_.reset();
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
    exit_status_ = 137;
    return exit_status_;
  }

  std::string LogText() const {
    std::ifstream file(log_path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string address_;
  std::string folder_;
  std::string control_path_;
  std::string log_path_;
  pid_t pid_ = 0;
  int exit_status_ = -1;
  std::unique_ptr<qmsim::SimControl> control_;
};

// The loopback address of a test program, from $QM_SIM_TEST_ADDRESS; each test
// program has its own, so that ctest -j can run them side by side.
inline std::string TestAddress() {
  const char* address = std::getenv("QM_SIM_TEST_ADDRESS");
  if (!address) throw std::runtime_error("QM_SIM_TEST_ADDRESS is not set");
  return address;
}

}  // namespace simtest
