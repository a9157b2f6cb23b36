// Test entry for the dialog tests: a QApplication on the offscreen platform,
// with a runtime directory of its own, then every test.
#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Qt wants a private runtime directory; a fresh one per run keeps parallel
// test processes apart.
std::string MakeRuntimeDirectory() {
    char pattern[] = "/tmp/qm-addrtool-tests-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtimeDirectory;
    if (!getenv("XDG_RUNTIME_DIR")) {
        runtimeDirectory = MakeRuntimeDirectory();
        if (!runtimeDirectory.empty()) setenv("XDG_RUNTIME_DIR", runtimeDirectory.c_str(), 1);
    }
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!runtimeDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDirectory, ignored);
    }
    return result;
}
