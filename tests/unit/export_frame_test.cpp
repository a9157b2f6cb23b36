/*
 * Checks the frame around the exported calls: copying a text result into a caller's buffer,
 * checking arguments, and refusing device calls while the library is not open. The tests share the
 * library's one session, so those that need it closed call Qm_Close first, which succeeds even
 * when nothing is open. One test opens it on the real interface list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Qm_Nio.h"
#include "api/copy_text_result.h"
#include "session_probe.h"

namespace {

constexpr char kVersion[] = "Qm-Nio.dll Rev:0.97F";

// The version has 20 characters, so 21 is the smallest size that keeps the NUL; size 20 still
// reports RC_OK but leaves the text unterminated.
TEST(DllVersion, CopiesByTheSizeRule) {
    const struct {
        int size;
        int expectedResult;
        std::string expectedBytes;  // what lands in the buffer; the rest stays '#'
    } cases[] = {
        {50, RC_OK, std::string(kVersion, sizeof(kVersion))},  // with its NUL
        {21, RC_OK, std::string(kVersion, sizeof(kVersion))},
        {20, RC_OK, std::string(kVersion, 20)},  // cut, no NUL
        {5, RC_OK, "Qm-Ni"},
        {0, RC_BAD_ARGUMENT, ""},
        {-1, RC_BAD_ARGUMENT, ""},  // nothing written
    };
    for (const auto& c : cases) {
        char buffer[50];
        // The filler shows how far the copy wrote: all 50 bytes are compared, so a write past the
        // NUL or the given size would show.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(Qm_Get_Dll_Version(buffer, c.size), c.expectedResult) << c.size;
        const std::string expected =
            c.expectedBytes + std::string(50 - c.expectedBytes.size(), '#');
        EXPECT_EQ(std::string(buffer, 50), expected) << c.size;
    }
    EXPECT_EQ(Qm_Get_Dll_Version(nullptr, 50), RC_BAD_ARGUMENT);
}

TEST(DllVersion, NeedsNoOpenLibrary) {
    Qm_Close();
    char buffer[50];
    EXPECT_EQ(Qm_Get_Dll_Version(buffer, 50), RC_OK);
    EXPECT_STREQ(buffer, kVersion);
}

TEST(OpenClose, CloseWithoutOpenThenDeviceCallsAreNotReady) {
    EXPECT_EQ(Qm_Close(), RC_OK);
    EXPECT_EQ(qmtest::SessionBroadcastText(), "");
    EXPECT_EQ(Qm_IO_Get_Di("127.0.0.1"), RC_NOT_READY);
    EXPECT_EQ(Qm_IO_Get_Di("127.0.0.x"), RC_BAD_ARGUMENT);  // checks come first
    char text[50] = "untouched";
    EXPECT_EQ(Qm_Get_IPAddress("00-20-4A-84-FE-4C", text, 50), RC_NOT_READY);
    // The result buffer is emptied even though the call is refused, so old text cannot pass for an
    // answer.
    EXPECT_STREQ(text, "");
}

// Every export checks its arguments before it looks at whether the library
// is open, Qm_Set_IPAddress too: a bad argument is -1005 on a closed library.
TEST(OpenClose, ArgumentsAreCheckedBeforeTheOpenTest) {
    ASSERT_EQ(Qm_Close(), RC_OK);
    const char* const mac = "02-11-22-33-44-55";
    // Each bad row spoils one argument; the last row spoils none and so gets as far as the open
    // test.
    const struct {
        const char* name;
        const char* mac;
        const char* ip;
        int number;
        int result;
    } cases[] = {
        {"null mac", nullptr, "10.99.0.7", 0, RC_BAD_ARGUMENT},
        {"bad mac", "02-11-22-33-44", "10.99.0.7", 0, RC_BAD_ARGUMENT},
        {"number out of range", mac, "10.99.0.7", 33, RC_BAD_ARGUMENT},
        {"null address", mac, nullptr, 0, RC_BAD_ARGUMENT},
        {"short dotted address", mac, "10.99.7", 0, RC_BAD_ARGUMENT},
        {"all-ones address", mac, "255.255.255.255", 0, RC_BAD_ARGUMENT},
        {"every argument good", mac, "10.99.0.7", 0, RC_NOT_READY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Qm_Set_IPAddress(c.mac, c.ip, c.number), c.result) << c.name;
    }
}

// The test namespace has loopback and exactly one other interface.
TEST(OpenClose, OpenTwiceThenCloseOnce) {
    EXPECT_EQ(Qm_Open(), RC_OK);
    EXPECT_EQ(Qm_Open(), RC_OK);
    EXPECT_EQ(qmtest::SessionBroadcastText(), "10.99.0.255");
    // Opens are not counted: one close undoes both.
    EXPECT_EQ(Qm_Close(), RC_OK);
    EXPECT_EQ(qmtest::SessionBroadcastText(), "");
    EXPECT_EQ(Qm_7x30_Get_Do("127.0.0.1"), RC_NOT_READY);
}

TEST(CopyTextResult, StopsAfterTheNul) {
    char dst[8];
    std::memset(dst, '#', sizeof(dst));
    // The limit of 8 exceeds the six bytes of the literal, so only the first NUL can end this copy
    // in time; running on would replace filler with "cd".
    qm::CopyTextResult(dst, "ab\0cd", 8);
    EXPECT_EQ(std::string(dst, 8), std::string("ab\0#####", 8));
}

}  // namespace
