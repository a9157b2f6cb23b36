// Several client processes at once against one simulator, each making a few
// thousand mixed calls. Every result must be the one the device state allows
// (each client writes its own analog output channel and reads it back; shared
// values must stay within their ranges), and no client may end with more
// descriptors than it started with.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "evidence_fixture.h"

namespace qmevidence {
namespace {

constexpr int kClients = 4;            // one analog output channel each
constexpr int kRoundsPerClient = 500;  // 8 calls per round, the analog read two exchanges
constexpr auto kTimeLimit = std::chrono::seconds(25);
constexpr const char* kFirmware = "DEVSIM FW Ver 1.00.0";

// Counts unexpected results and reports the first few on stderr.
class Verdict {
  public:
    explicit Verdict(int client) : client_(client) {}
    void Expect(bool ok, const char* call, int round, int result) {
        ++calls_;
        if (ok) return;
        if (++failures_ <= 5) {
            std::fprintf(stderr, "client %d round %d: %s gave %d\n", client_, round, call, result);
        }
    }
    int failures() const { return failures_; }
    int calls() const { return calls_; }

  private:
    int client_;
    int failures_ = 0;
    int calls_ = 0;
};

std::uint16_t OutputCodeOf(short value) {
    return static_cast<std::uint16_t>(value < 0 ? value + 4096 : value);
}

// One client's work; returns its number of unexpected results.
int RunClient(const char* host, int client) {
    Verdict verdict(client);
    const int descriptors = OpenDescriptorCount();
    const int channel = client + 1;
    for (int round = 0; round < kRoundsPerClient; ++round) {
        const short written = static_cast<short>((round * 37 + client * 1000) % 6144 - 2048);
        int rc = Qm_7204_DA_Set(host, channel, written);
        verdict.Expect(rc == RC_OK, "Qm_7204_DA_Set", round, rc);
        short code = -1;
        rc = Qm_7204_DA_Get(host, channel, &code);
        verdict.Expect(rc == RC_OK && static_cast<std::uint16_t>(code) == OutputCodeOf(written),
                       "Qm_7204_DA_Get", round, rc == RC_OK ? code : rc);

        short analog = -1;
        const int analogChannel = 1 + round % 8;
        rc = Qm_7608_AD_Get(host, analogChannel, &analog);
        verdict.Expect(rc == RC_OK && analog == analogChannel, "Qm_7608_AD_Get", round,
                       rc == RC_OK ? analog : rc);

        rc = Qm_IO_Get_Di(host);
        verdict.Expect(rc == 1, "Qm_IO_Get_Di", round, rc);
        rc = Qm_IO_Set_Do(host, round & 1);
        verdict.Expect(rc == RC_OK, "Qm_IO_Set_Do", round, rc);

        rc = Qm_7x30_Get_Di(host, 0);
        verdict.Expect(rc == 3, "Qm_7x30_Get_Di", round, rc);
        rc = Qm_7x30_Set_Do(host, round & 1);
        verdict.Expect(rc == RC_OK, "Qm_7x30_Set_Do", round, rc);

        char text[32] = {};
        rc = Qm_Get_Firm_Version(host, text, sizeof(text));
        verdict.Expect(rc == RC_OK && std::strcmp(text, kFirmware) == 0, "Qm_Get_Firm_Version",
                       round, rc);
    }
    const int leaked = OpenDescriptorCount() - descriptors;
    if (leaked != 0)
        std::fprintf(stderr, "client %d: %d descriptors more than at start\n", client, leaked);
    std::fprintf(stderr, "client %d: %d calls, %d unexpected\n", client, verdict.calls(),
                 verdict.failures());
    return verdict.failures() + (leaked != 0 ? 1 : 0);
}

class Load : public SimulatorTest {
  protected:
    Load() : SimulatorTest("127.7.0.3") {}
};

TEST_F(Load, ClientProcessesAtOnceGetOnlyExpectedResults) {
    sim().control().Set("di", "1");
    sim().control().Set("pins", "3");
    // The standing timeout: a loaded machine must not turn slowness into failures.
    qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);

    std::vector<pid_t> clients;
    for (int c = 0; c < kClients; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0) << "fork";
        if (pid == 0) {
            const int failures = RunClient(host(), c);
            _exit(failures > 100 ? 100 : failures);
        }
        clients.push_back(pid);
    }

    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int finished = 0;
    while (finished < kClients && std::chrono::steady_clock::now() < deadline) {
        for (pid_t& pid : clients) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status)) << "client " << pid << " ended by a signal";
                EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
                    << "client " << pid << ": unexpected results (see its stderr)";
                pid = 0;
                ++finished;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : clients) {
        if (pid > 0) {
            ADD_FAILURE() << "client " << pid << " still running after the time limit";
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Every exchange a client made reached the simulator as a connection of
    // its own: nine per round (the analog read makes two).
    EXPECT_EQ(sim().Connections("command") + sim().Connections("pin"),
              static_cast<long>(kClients) * kRoundsPerClient * 9);
    ExpectNothingLeftBehind("after the load");
}

}  // namespace
}  // namespace qmevidence
