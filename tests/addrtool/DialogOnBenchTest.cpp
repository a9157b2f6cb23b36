// The real dialog with the real library, inside a test bench: one host
// namespace with a single interface 10.77.0.1/24 and simulated modules
// from 10.77.0.11 on (module K has the MAC 02-11-22-33-44-0K).
#include "BenchNamespace.h"
#include "DialogDriver.h"
#include "DialogPicture.h"
#include "sim_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class DialogOnBench : public testing::Test {
  protected:
    void SetUp() override {
        const std::string why = WhyNotInsideTestBench();
        ASSERT_TRUE(why.empty()) << "refusing to press read or write here: " << why;
        driver = std::make_unique<DialogDriver>();
    }

    static std::string ModuleControlSocket(int module) {
        return std::string(std::getenv("QM_BENCH_STATE")) + "/" + std::getenv("QM_BENCH_NAME") +
               "-m" + std::to_string(module) + ".ctl";
    }

    std::unique_ptr<DialogDriver> driver;
};

TEST_F(DialogOnBench, VersionButtonShowsTheLibraryVersionInOneLine) {
    driver->click("IDC_READ_DLL_VERSION");
    EXPECT_EQ(driver->edit("IDC_DLL_VERSION")->text(), QStringLiteral("Qm-Nio.dll Rev:0.97F"));
    EXPECT_EQ(driver->logLines(),
              QStringList{QStringLiteral("Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]")});
}

// No module has the MAC the dialog starts with: the search runs out after
// the library's reply timeout (about 5 s).
TEST_F(DialogOnBench, ReadOfAnUnknownMacReportsDeviceNotFoundAndKeepsTheField) {
    driver->edit("IDC_CURRENT_IP")->setText(QStringLiteral("10.77.0.99"));
    driver->click("IDC_READ_IP");
    const QStringList expected = {
        QStringLiteral("Qm_Open成功"),
        QStringLiteral("Qm_Get_IPAddressに失敗しました:エラーコード[-1008]")};
    EXPECT_EQ(driver->logLines(), expected);
    EXPECT_EQ(driver->edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.99"));
}

TEST_F(DialogOnBench, WriteWithAnEmptyNewAddressIsRefusedByTheLibrary) {
    driver->click("IDC_WRITE_IP");
    const QStringList expected = {
        QStringLiteral("Qm_Open成功"),
        QStringLiteral("Qm_Set_IPAddressに失敗しました:エラーコード[-1005]")};
    EXPECT_EQ(driver->logLines(), expected);
}

// Read, write, read again against simulated module 1; the picture of the
// dialog afterwards is the one in the documentation.
TEST_F(DialogOnBench, ReadWriteReadAgainstTheSimulatedModule) {
    qmsim::SimControl module(ModuleControlSocket(1));
    ASSERT_EQ(module.Get("ip"), "10.77.0.11");

    driver->click("IDC_READ_DLL_VERSION");
    driver->type("IDC_MAC_ADDRESS", QStringLiteral("02-11-22-33-44-01"));
    driver->click("IDC_READ_IP");
    EXPECT_EQ(driver->edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.11"));

    driver->type("IDC_NEW_IP", QStringLiteral("10.77.0.42"));
    driver->click("IDC_WRITE_IP");
    EXPECT_EQ(driver->edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.11"))
        << "a write shows nothing";
    EXPECT_EQ(module.Get("ip"), "10.77.0.42") << "the module did not take the new address";

    driver->click("IDC_READ_IP");
    EXPECT_EQ(driver->edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.42"));

    const QStringList expected = {
        QStringLiteral("Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]"),
        QStringLiteral("Qm_Open成功"),
        QStringLiteral("Qm_Get_IPAddress成功[10.77.0.11]"),
        QStringLiteral("Qm_Open成功"),
        QStringLiteral("新しいIPアドレスをセットしました"),
        QStringLiteral("Qm_Open成功"),
        QStringLiteral("Qm_Get_IPAddress成功[10.77.0.42]"),
    };
    EXPECT_EQ(driver->logLines(), expected);

    const char* picturePath = std::getenv("QM_ADDRTOOL_PICTURE");
    const QString path = QString::fromLocal8Bit(picturePath ? picturePath : "addrtool-bench.png");
    EXPECT_TRUE(DialogPicture(driver->dialog()).save(path, "PNG"))
        << "cannot write " << path.toStdString();
}

}  // namespace
