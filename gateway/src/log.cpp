#include "log.h"

#include <unistd.h>

#include <mutex>

namespace qmgw {

void LogLine(const std::string& line) {
    static std::mutex mutex;
    const std::string whole = "qm-gateway: " + line + "\n";
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t written = write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace qmgw
