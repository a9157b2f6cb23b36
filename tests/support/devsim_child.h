// Runs qm-devsim as a child of the test (or benchmark) process, bound to one
// loopback address, with its control socket and log in a fresh temporary
// folder. Meant for programs that run inside a private network namespace or
// on a loopback address of their own.
#pragma once

#include <signal.h>
#include <spawn.h>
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

namespace qmsim {

class DevsimChild {
  public:
    // binary: path of qm-devsim; address: 127.x.y.z for all its channels;
    // extra: further options, e.g. "--quiet" where the log is not read.
    DevsimChild(const std::string& binary, std::string address, std::vector<std::string> extra = {})
        : address_(std::move(address)) {
        char folder[] = "/tmp/qm-devsim-XXXXXX";
        if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        control_path_ = folder_ + "/sim.ctl";
        log_path_ = folder_ + "/sim.log";
        std::vector<std::string> args{binary,        "--bind", address_, "--control",
                                      control_path_, "--log",  log_path_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + binary);
        }
        try {
            control_ = std::make_unique<qmsim::SimControl>(control_path_, 5000);
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~DevsimChild() {
        Stop();
        std::remove(log_path_.c_str());
        rmdir(folder_.c_str());
    }
    DevsimChild(const DevsimChild&) = delete;
    DevsimChild& operator=(const DevsimChild&) = delete;

    qmsim::SimControl& control() { return *control_; }
    const std::string& address() const { return address_; }
    const std::string& control_path() const { return control_path_; }
    pid_t pid() const { return pid_; }

    // Connections the simulator accepted on a channel (datagrams for discovery).
    long Connections(const std::string& channel) {
        return std::stol(control_->Get("connections " + channel));
    }

    // SIGTERM, then SIGKILL after 5 s; always reaped. Returns the exit status.
    int Stop() {
        if (pid_ <= 0) return status_;
        control_.reset();
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = 0;
        status_ = 137;
        return status_;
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
    int status_ = -1;
    std::unique_ptr<qmsim::SimControl> control_;
};

}  // namespace qmsim
