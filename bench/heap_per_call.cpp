// Heap allocations during each export, called with a dotted host address
// against the simulator: counted by the replacement allocator of
// counting_allocator.cpp between the start and the end of each call only.
// Success paths of every export and a few failure paths (device rejects,
// closes, overruns) are measured.
//
//   tests/tools/private_net.sh build/bench/bench_heap_per_call [REPEATS]
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Qm_Nio.h"
#include "bench_support.h"
#include "counting_allocator.h"
#include "devsim_child.h"

namespace {

// The simulator listens on every address of the private namespace: devices on
// loopback, discovery on the bridge's broadcast, setup on the bridge address.
constexpr const char* kDevice = "127.0.0.1";
constexpr const char* kSubnetAddress = "10.99.0.1";

struct Measured {
    std::string name;
    std::function<int()> call;
    int expected;       // result the call must give, or INT_MIN for "0 or more"
    std::string fault;  // "CHANNEL KIND ..." switched on for the call, "" for none
};

constexpr int kAnyState = -0x7FFFFFFF;

}  // namespace

int main(int argc, char** argv) {
    qmbench::RequirePrivateNetwork("bench_heap_per_call");
    const int repeats = qmbench::CountArgument(argc, argv, 1, 20);
    qmsim::DevsimChild sim(QM_DEVSIM_PATH, "0.0.0.0", {"--quiet"});
    const std::string mac = sim.control().Get("mac");
    if (Qm_Open() != RC_OK) {
        std::fprintf(stderr, "Qm_Open failed\n");
        return 1;
    }

    short cells[8] = {};
    const short written[4] = {0, -1, 2047, -2048};
    char text[64] = {};
    const char* d = kDevice;
    std::vector<Measured> calls = {
        {"Qm_Open", [] { return Qm_Open(); }, RC_OK, ""},
        {"Qm_Get_Dll_Version", [&] { return Qm_Get_Dll_Version(text, sizeof(text)); }, RC_OK, ""},
        {"Qm_7608_AD_Set_OffsetBinary", [=] { return Qm_7608_AD_Set_OffsetBinary(d, 0); }, RC_OK,
         ""},
        {"Qm_7608_AD_Get", [&] { return Qm_7608_AD_Get(d, 3, cells); }, RC_OK, ""},
        {"Qm_7608_AD_Get_MultiChannel", [&] { return Qm_7608_AD_Get_MultiChannel(d, 8, cells); },
         RC_OK, ""},
        {"Qm_7608_AD_Set_Range", [=] { return Qm_7608_AD_Set_Range(d, 3); }, RC_OK, ""},
        {"Qm_7608_AD_Set_ScanSpeed", [=] { return Qm_7608_AD_Set_ScanSpeed(d, 255); }, RC_OK, ""},
        {"Qm_7608_AD_Set_ChannelInterval", [=] { return Qm_7608_AD_Set_ChannelInterval(d, 1); },
         RC_OK, ""},
        {"Qm_7608_AD_Set_NumOfSampling", [=] { return Qm_7608_AD_Set_NumOfSampling(d, 10); }, RC_OK,
         ""},
        {"Qm_7204_DA_Set_OffsetBinary", [=] { return Qm_7204_DA_Set_OffsetBinary(d, 0); }, RC_OK,
         ""},
        {"Qm_7204_DA_Set_MultiChannel", [&] { return Qm_7204_DA_Set_MultiChannel(d, 4, written); },
         RC_OK, ""},
        {"Qm_7204_DA_Set", [=] { return Qm_7204_DA_Set(d, 4, 4095); }, RC_OK, ""},
        {"Qm_7204_DA_Get_MultiChannel", [&] { return Qm_7204_DA_Get_MultiChannel(d, 4, cells); },
         RC_OK, ""},
        {"Qm_7204_DA_Get", [&] { return Qm_7204_DA_Get(d, 1, cells); }, RC_OK, ""},
        {"Qm_IO_Set_Do", [=] { return Qm_IO_Set_Do(d, 1); }, RC_OK, ""},
        {"Qm_IO_Get_Do", [=] { return Qm_IO_Get_Do(d); }, kAnyState, ""},
        {"Qm_IO_Get_Di", [=] { return Qm_IO_Get_Di(d); }, kAnyState, ""},
        {"Qm_7x30_Get_Di", [=] { return Qm_7x30_Get_Di(d, 0); }, kAnyState, ""},
        {"Qm_7x30_Get_Do", [=] { return Qm_7x30_Get_Do(d); }, kAnyState, ""},
        {"Qm_7x30_Set_Do", [=] { return Qm_7x30_Set_Do(d, 1); }, RC_OK, ""},
        {"Qm_Get_Firm_Version", [&] { return Qm_Get_Firm_Version(d, text, sizeof(text)); }, RC_OK,
         ""},
        {"Qm_Get_IPAddress", [&] { return Qm_Get_IPAddress(mac.c_str(), text, sizeof(text)); },
         RC_OK, ""},
        {"Qm_Set_IPAddress", [=] { return Qm_Set_IPAddress(mac.c_str(), kSubnetAddress, 24); },
         RC_OK, ""},
        {"Qm_IO_Get_Di, device rejects", [=] { return Qm_IO_Get_Di(d); }, RC_DEVICE_REJECTED,
         "command reject"},
        {"Qm_IO_Get_Di, device closes", [=] { return Qm_IO_Get_Di(d); }, RC_RECEIVE_UNEXPECTED,
         "command close"},
        {"Qm_7x30_Get_Do, reply overruns", [=] { return Qm_7x30_Get_Do(d); }, RC_RECEIVE_UNEXPECTED,
         "pin long"},
        {"Qm_Close", [] { return Qm_Close(); }, RC_OK, ""},
    };

    // The count must see an allocation when there is one (called through a
    // volatile pointer, so that the compiler cannot drop the pair).
    void* (*volatile allocate)(std::size_t) = std::malloc;
    const qmbench::HeapCount control = qmbench::CountHeap([&] { std::free(allocate(16)); });

    std::printf(
        "heap per call: %d call(s) each, host %s; counting checked: %ld allocation(s) "
        "for one malloc\n",
        repeats, kDevice, control.allocations);
    std::printf("%-36s %12s %12s %10s\n", "call", "allocations", "bytes", "failures");
    long total = 0;
    int failures = 0;
    for (const Measured& m : calls) {
        if (!m.fault.empty()) sim.control().Call("fault " + m.fault);
        qmbench::HeapCount sum;
        int wrong = 0;
        for (int i = 0; i < repeats; ++i) {
            int result = 0;
            const qmbench::HeapCount one = qmbench::CountHeap([&] { result = m.call(); });
            sum.allocations += one.allocations;
            sum.bytes += one.bytes;
            const bool ok = m.expected == kAnyState ? result >= 0 : result == m.expected;
            if (!ok) ++wrong;
        }
        if (!m.fault.empty()) sim.control().ClearFaults();
        std::printf("%-36s %12ld %12ld %10d\n", m.name.c_str(), sum.allocations, sum.bytes, wrong);
        total += sum.allocations;
        failures += wrong;
        if (m.name == "Qm_Close") Qm_Open();
    }
    std::printf("total allocations: %ld\n", total);
    return failures == 0 && control.allocations == 1 ? 0 : 1;
}
