// qm-simctl: send control commands to a running qm-devsim by hand.
//   qm-simctl SOCKET COMMAND...   one command, its reply on standard output
//   qm-simctl SOCKET              one command per line from standard input
// Exit status 1 when a reply is an error or the socket fails.

#include <cstdio>
#include <iostream>
#include <string>

#include "sim_control.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fprintf(stderr, "usage: qm-simctl SOCKET [COMMAND...]   (try: qm-simctl SOCKET help)\n");
    return argc < 2 ? 2 : 0;
  }
  try {
    qmsim::SimControl control(argv[1], 2000);
    int status = 0;
    auto run = [&](const std::string& line) {
      std::string reply = control.Send(line);
      if (reply.rfind("error:", 0) == 0) status = 1;
      if (!reply.empty()) std::cout << reply << '\n';
      std::cout.flush();
    };
    if (argc > 2) {
      std::string line = argv[2];
      for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
      run(line);
    } else {
      for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty()) run(line);
      }
    }
    return status;
  } catch (const qmsim::ControlError& error) {
    std::fprintf(stderr, "qm-simctl: %s\n", error.what());
    return 1;
  }
}
