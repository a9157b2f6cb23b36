// The three buttons against a scripted library: which functions are called,
// in which order, with which arguments, and the log lines and field texts
// that each outcome leaves.
#include "DialogDriver.h"
#include "ScriptedNio.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct HandlerCase {
    const char *title;
    const char *button;
    NioScript script;
    QString macTyped;
    QString newIpTyped;
    std::vector<NioCall> calls;
    QStringList logLines;
    const char *fieldName;   // the field the press may change
    QString fieldAfter;      // its text afterwards; the press starts with "unchanged"
};

void PrintTo(const HandlerCase &c, std::ostream *out)
{
    *out << c.title;
}

NioScript Script(int dllVersionResult, int openResult, int getResult, int setResult,
                 std::string text = "10.77.0.11")
{
    NioScript script;
    script.dllVersionResult = dllVersionResult;
    script.openResult = openResult;
    script.getResult = getResult;
    script.setResult = setResult;
    script.getText = text;
    return script;
}

const QString kMac = QStringLiteral("00-20-4A-84-FE-4C");
const QString kUnchanged = QStringLiteral("unchanged");
const std::string kFiftyDigits(50, '7');

std::vector<HandlerCase> Cases()
{
    return {
        {"version read", "IDC_READ_DLL_VERSION", Script(0, 0, 0, 0), kMac, "",
         {{"Qm_Get_Dll_Version", "", "", 50, 0}},
         {"Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]"},
         "IDC_DLL_VERSION", "Qm-Nio.dll Rev:0.97F"},
        {"version refused empties the field", "IDC_READ_DLL_VERSION", Script(-1005, 0, 0, 0), kMac, "",
         {{"Qm_Get_Dll_Version", "", "", 50, 0}},
         {"Qm_Get_Dll_Version失敗:エラーコード[-1005]"},
         "IDC_DLL_VERSION", ""},
        {"address found", "IDC_READ_IP", Script(0, 0, 0, 0), kMac, "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4A-84-FE-4C", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddress成功[10.77.0.11]"},
         "IDC_CURRENT_IP", "10.77.0.11"},
        {"address not found keeps the field", "IDC_READ_IP", Script(0, 0, -1008, 0, "10.9.9.9"), kMac, "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4A-84-FE-4C", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddressに失敗しました:エラーコード[-1008]"},
         "IDC_CURRENT_IP", kUnchanged},
        {"failed open is logged and the read still made", "IDC_READ_IP", Script(0, -15, -100, 0), "02:11:22:33:44:55", "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "02:11:22:33:44:55", "", 50, 0}},
         {"Qm_Openに失敗しました:エラーコード[-15]", "Qm_Get_IPAddressに失敗しました:エラーコード[-100]"},
         "IDC_CURRENT_IP", kUnchanged},
        {"malformed MAC goes to the library as typed", "IDC_READ_IP", Script(0, 0, -1005, 0), "00-20-4a-84-fe", "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4a-84-fe", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddressに失敗しました:エラーコード[-1005]"},
         "IDC_CURRENT_IP", kUnchanged},
        {"text filling the whole buffer without NUL", "IDC_READ_IP", Script(0, 0, 0, 0, kFiftyDigits), kMac, "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4A-84-FE-4C", "", 50, 0}},
         {"Qm_Open成功", QString::fromStdString("Qm_Get_IPAddress成功[" + kFiftyDigits + "]")},
         "IDC_CURRENT_IP", QString::fromStdString(kFiftyDigits)},
        {"address written", "IDC_WRITE_IP", Script(0, 0, 0, 0), kMac, "10.77.0.42",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "10.77.0.42", 0, 0}},
         {"Qm_Open成功", "新しいIPアドレスをセットしました"},
         "IDC_CURRENT_IP", kUnchanged},
        {"empty new address goes to the library", "IDC_WRITE_IP", Script(0, 0, 0, -1005), kMac, "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "", 0, 0}},
         {"Qm_Open成功", "Qm_Set_IPAddressに失敗しました:エラーコード[-1005]"},
         "IDC_CURRENT_IP", kUnchanged},
        {"failed open is logged and the write still made", "IDC_WRITE_IP", Script(0, -14, 0, -100), kMac, "10.0.0.5",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "10.0.0.5", 0, 0}},
         {"Qm_Openに失敗しました:エラーコード[-14]", "Qm_Set_IPAddressに失敗しました:エラーコード[-100]"},
         "IDC_CURRENT_IP", kUnchanged},
    };
}

std::string Describe(const std::vector<NioCall> &calls)
{
    std::string text;
    for (const NioCall &call : calls)
        text += call.function + "(" + call.mac + "," + call.ip + "," + std::to_string(call.size) + "," +
                std::to_string(call.number) + ") ";
    return text;
}

class ButtonHandlers : public testing::TestWithParam<HandlerCase> {};

TEST_P(ButtonHandlers, CallsInOrderAndLogsEachOutcome)
{
    const HandlerCase &c = GetParam();
    ResetScriptedNio();
    ScriptedNio() = c.script;
    DialogDriver driver;
    driver.type("IDC_MAC_ADDRESS", c.macTyped);
    driver.type("IDC_NEW_IP", c.newIpTyped);
    driver.edit(c.fieldName)->setText(kUnchanged);

    driver.click(c.button);

    EXPECT_EQ(RecordedNioCalls(), c.calls) << "calls made: " << Describe(RecordedNioCalls());
    EXPECT_EQ(driver.logLines(), c.logLines);
    EXPECT_EQ(driver.edit(c.fieldName)->text(), c.fieldAfter);
    EXPECT_EQ(driver.edit("IDC_MAC_ADDRESS")->text(), c.macTyped) << "the MAC field is only read";
    EXPECT_EQ(driver.edit("IDC_NEW_IP")->text(), c.newIpTyped) << "the new-IP field is only read";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ButtonHandlers, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HandlerCase> &info) {
                             std::string name;
                             for (const char *p = info.param.title; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ButtonHandlersInSequence, EveryPressAddsItsLinesAndWriteLeavesCurrentAddressAlone)
{
    ResetScriptedNio();
    DialogDriver driver;
    driver.type("IDC_NEW_IP", QStringLiteral("10.77.0.42"));
    driver.click("IDC_READ_IP");
    ScriptedNio().getText = "10.77.0.42";
    driver.click("IDC_WRITE_IP");
    EXPECT_EQ(driver.edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.11"));
    driver.click("IDC_READ_IP");
    driver.click("IDC_READ_DLL_VERSION");

    const QStringList expected = {"Qm_Open成功", "Qm_Get_IPAddress成功[10.77.0.11]",
                                  "Qm_Open成功", "新しいIPアドレスをセットしました",
                                  "Qm_Open成功", "Qm_Get_IPAddress成功[10.77.0.42]",
                                  "Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]"};
    EXPECT_EQ(driver.logLines(), expected);
    EXPECT_EQ(driver.edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.42"));
    EXPECT_EQ(RecordedNioCalls().size(), 7u);
}

} // namespace
