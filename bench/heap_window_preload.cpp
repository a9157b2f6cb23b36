// Loaded with LD_PRELOAD into a program that is not ours to change (the
// gateway as built): counts the process's heap allocations in one window of
// its run and writes them to a file. QM_HEAP_WINDOW="START_S SECONDS FILE":
// counting starts START_S seconds after the program started (its warm-up)
// and lasts SECONDS; then FILE gets "allocations bytes frees".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "counting_allocator.h"

namespace {

struct HeapWindow {
    HeapWindow() {
        const char* setting = std::getenv("QM_HEAP_WINDOW");
        if (!setting) return;
        double start = 0, seconds = 0;
        char path[512] = {0};
        if (std::sscanf(setting, "%lf %lf %511s", &start, &seconds, path) != 3) return;
        const std::string file = path;
        std::thread([start, seconds, file] {
            std::this_thread::sleep_for(std::chrono::duration<double>(start));
            qmbench::ArmHeapCount();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const qmbench::HeapCount count = qmbench::DisarmHeapCount();
            if (std::FILE* out = std::fopen(file.c_str(), "w")) {
                std::fprintf(out, "%ld %ld %ld\n", count.allocations, count.bytes, count.frees);
                std::fclose(out);
            }
        }).detach();
    }
};

const HeapWindow window;

}  // namespace
