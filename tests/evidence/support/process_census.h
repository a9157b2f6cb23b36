// What a process holds: its open descriptors and its child processes (a
// zombie counts, it is a child nobody reaped). Read from /proc, so that a
// test can show that a call left nothing behind.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qmevidence {

// Entries of /proc/self/fd, without the one the listing itself opens.
inline int OpenDescriptorCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;
}

// Process ids whose parent is this process, except those in `known`.
inline std::vector<pid_t> ChildProcesses(const std::vector<pid_t>& known = {}) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (name[0] < '0' || name[0] > '9') continue;
        const std::string path = std::string("/proc/") + name + "/stat";
        std::FILE* stat = std::fopen(path.c_str(), "r");
        if (stat == nullptr) continue;  // gone meanwhile
        char line[512] = {};
        const bool read = std::fgets(line, sizeof(line), stat) != nullptr;
        std::fclose(stat);
        if (!read) continue;
        // pid (comm) state ppid ...; comm may hold blanks and parentheses.
        const char* close = std::strrchr(line, ')');
        char state = 0;
        int parent = 0;
        if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name));
        if (parent == self && std::find(known.begin(), known.end(), pid) == known.end()) {
            children.push_back(pid);
        }
    }
    closedir(proc);
    return children;
}

}  // namespace qmevidence
