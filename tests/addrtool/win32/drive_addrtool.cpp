// Drives the real Qm_AddrTool.exe from outside, as a user would: starts it,
// finds its dialog by caption, types into fields with WM_SETTEXT, presses
// buttons with BM_CLICK, reads fields and the log with WM_GETTEXT, and closes
// it through the window menu's Close. Every message goes through the
// program's own message loop or window procedures.
//
//   drive_addrtool.exe PROGRAM SCENARIO [HOLD_SECONDS]
//
// Scenarios (the library the program finds decides which ones can pass):
//   start            start state (with a command line it ignores), frame, focus;
//                    Return and Escape do nothing
//   version          the version button with the real library
//   log              the log pane: hand-typed text replaced, caret at the end and in view
//   unknown-mac      a read of a MAC that no module has (the real library, a bench)
//   empty-write      a write with an empty new address (the real library, a bench)
//   read-write-read  simulated module 1 read, given 10.77.0.42, read again (a bench)
//   arp-failure      a write that the library answers with RC_ARP_FAILED (a stand-in)
//   refused          the program must not start: it ends by itself, no window
//   stub-bound       the DLL lacks an ordinal: what Wine's loader does then
// HOLD_SECONDS keeps the dialog up that long after the scenario before it is
// closed, for a picture of it.
// Prints one line per failed check; exits 0 when all passed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kCaption[] = L"QMシリーズ：IPアドレス設定ユーティリティ";
const wchar_t kDialogClass[] = L"#32770";
const DWORD kCallTimeoutMs = 30000;  // a read or write may take the library's 5 s per wait

enum Control : int {
    IDC_READ_DLL_VERSION = 1000,
    IDC_DLL_VERSION = 1001,
    IDC_READ_IP = 1002,
    IDC_MAC_ADDRESS = 1003,
    IDC_CURRENT_IP = 1004,
    IDC_WRITE_IP = 1005,
    IDC_NEW_IP = 1006,
    IDC_LOG = 1007,
};

int g_failures = 0;

// UTF-8 for the console, every character outside ASCII as \uXXXX so that a
// difference in a Japanese text is readable in any terminal.
std::string Printable(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\r')
            out += "\\r";
        else if (c == L'\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

void Fail(const char* what, const std::string& detail) {
    ++g_failures;
    std::printf("FAIL: %s: %s\n", what, detail.c_str());
    std::fflush(stdout);
}

void Expect(bool condition, const char* what, const std::string& detail = "") {
    if (!condition) Fail(what, detail);
}

void ExpectText(const std::wstring& actual, const std::wstring& expected, const char* what) {
    if (actual != expected)
        Fail(what, "\n  got      \"" + Printable(actual) + "\"\n  expected \"" +
                       Printable(expected) + "\"");
}

class Program {
  public:
    // arguments go onto the program's command line after its name.
    explicit Program(const wchar_t* path, const wchar_t* arguments = L"") {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = std::wstring(L"\"") + path + L"\" " + arguments;
        // Started in its own folder, as from the desktop: the loader then
        // finds no DLL from the driver's folder.
        std::wstring folder = path;
        const std::size_t slash = folder.find_last_of(L"\\/");
        folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash);
        m_started = CreateProcessW(path, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.c_str(), &startup, &m_process) != 0;
        if (!m_started)
            Fail("start", "CreateProcess failed, error " + std::to_string(GetLastError()));
    }

    ~Program() {
        if (!m_started) return;
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }

    // Waits for the dialog with all its controls and for the program to wait
    // for input, as a user would before typing; false when the program ended
    // or the time ran out. The dialog window exists before its controls do.
    bool FindDialog(DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        while (m_started && GetTickCount() - start < timeoutMs) {
            HWND window = FindWindowW(kDialogClass, kCaption);
            DWORD owner = 0;
            if (window && GetWindowThreadProcessId(window, &owner) &&
                owner == m_process.dwProcessId && GetDlgItem(window, IDC_LOG)) {
                m_dialog = window;
                WaitForInputIdle(m_process.hProcess, timeoutMs);
                return true;
            }
            if (WaitForSingleObject(m_process.hProcess, 100) == WAIT_OBJECT_0) return false;
        }
        return false;
    }

    // Waits for the program to end by itself; its exit code, or -1 on time out.
    long WaitForExit(DWORD timeoutMs) {
        if (!m_started || WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return static_cast<long>(code);
    }

    HWND dialog() const { return m_dialog; }
    DWORD threadId() const { return m_process.dwThreadId; }
    HWND control(int id) const { return GetDlgItem(m_dialog, id); }

    std::wstring text(int id) const { return TextOf(control(id)); }

    static std::wstring TextOf(HWND window) {
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kCallTimeoutMs,
                                 &length)) {
            Fail("WM_GETTEXTLENGTH", "no answer");
            return L"";
        }
        std::vector<wchar_t> buffer(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(),
                            reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL, kCallTimeoutMs,
                            &copied);
        return std::wstring(buffer.data(), copied);
    }

    void type(int id, const std::wstring& text) const {
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                 SMTO_NORMAL, kCallTimeoutMs, &ignored))
            Fail("WM_SETTEXT", "no answer");
    }

    // A button press; returns once the program has handled it.
    void click(int id) const {
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(control(id), BM_CLICK, 0, 0, SMTO_NORMAL, kCallTimeoutMs,
                                 &ignored))
            Fail("BM_CLICK", "no answer within the time a call may take");
    }

    // What the close box and Alt+F4 send; the program must then end with 0.
    void closeAndExpectExit() {
        PostMessageW(m_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        const long code = WaitForExit(10000);
        Expect(code == 0, "closing through the window menu ends the program with 0",
               "exit code " + std::to_string(code));
    }

  private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    HWND m_dialog = nullptr;
};

const std::wstring kVersionLine = L"Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]\r\n";
const std::wstring kOpenLine = L"Qm_Open成功\r\n";

// Posted keys go through the program's message loop in order; a character
// posted after them has arrived once the field shows it, and so have they.
void PostKeysAndSettle(Program& program, HWND target, WPARAM key) {
    const std::wstring before = program.text(IDC_NEW_IP);
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    PostMessageW(program.control(IDC_NEW_IP), WM_CHAR, L'x', 1);
    for (int wait = 0; wait < 100 && program.text(IDC_NEW_IP) == before; ++wait) Sleep(50);
    Expect(program.text(IDC_NEW_IP) != before, "the program takes posted input");
}

void StartScenario(Program& program) {
    ExpectText(program.text(IDC_DLL_VERSION), L"……不明……", "version field at start");
    ExpectText(program.text(IDC_MAC_ADDRESS), L"00-20-4A-84-FE-4C", "MAC field at start");
    for (int id : {IDC_CURRENT_IP, IDC_NEW_IP, IDC_LOG})
        ExpectText(program.text(id), L"", "a field that starts empty");

    const LONG_PTR style = GetWindowLongPtrW(program.dialog(), GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(program.dialog(), GWL_EXSTYLE);
    Expect((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU),
           "a caption with the window menu");
    Expect(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)),
           "no minimise or maximise box, fixed size");
    Expect((exStyle & WS_EX_APPWINDOW) != 0, "its own taskbar button");
    Expect(GetMenu(program.dialog()) == nullptr, "no menu");

    // The icons set with WM_SETICON cannot be asked for from here: Wine does
    // not carry WM_GETICON across processes. The resource is checked
    // statically, the picture of the dialog shows them.

    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    Expect(GetGUIThreadInfo(program.threadId(), &gui) &&
               gui.hwndFocus == program.control(IDC_READ_DLL_VERSION),
           "the focus starts on the version button");
    DWORD_PTR defaultId = 0;
    SendMessageTimeoutW(program.dialog(), DM_GETDEFID, 0, 0, SMTO_NORMAL, kCallTimeoutMs,
                        &defaultId);
    const int defaultButton = LOWORD(defaultId);
    Expect(defaultButton != IDC_READ_DLL_VERSION && defaultButton != IDC_READ_IP &&
               defaultButton != IDC_WRITE_IP,
           "no default button", "default id " + std::to_string(defaultButton));

    // Return on the focused button would press it; Escape would cancel the
    // dialog. Neither may do anything, wherever the focus is.
    for (int id : {static_cast<int>(IDC_READ_DLL_VERSION), static_cast<int>(IDC_MAC_ADDRESS),
                   static_cast<int>(IDC_LOG), 0}) {
        HWND target = id ? program.control(id) : program.dialog();
        for (WPARAM key : {static_cast<WPARAM>(VK_RETURN), static_cast<WPARAM>(VK_ESCAPE)})
            PostKeysAndSettle(program, target, key);
    }
    Expect(IsWindow(program.dialog()) != 0, "Return and Escape leave the dialog open");
    ExpectText(program.text(IDC_LOG), L"", "Return and Escape press no button");
    ExpectText(program.text(IDC_DLL_VERSION), L"……不明……", "Return and Escape press no button");
}

void VersionScenario(Program& program) {
    program.click(IDC_READ_DLL_VERSION);
    ExpectText(program.text(IDC_DLL_VERSION), L"Qm-Nio.dll Rev:0.97F", "version field");
    ExpectText(program.text(IDC_LOG), kVersionLine, "log after the version button");
}

// The pane shows the whole log after every line, whatever was typed into it,
// with the caret at the end and in view.
void LogScenario(Program& program) {
    program.click(IDC_READ_DLL_VERSION);
    const std::wstring firstLine = program.text(IDC_LOG);
    program.type(IDC_LOG, L"typed by hand");
    std::wstring log = firstLine;
    for (int line = 0; line < 12; ++line) {
        program.click(IDC_READ_DLL_VERSION);
        log += firstLine;
    }
    ExpectText(program.text(IDC_LOG), log, "log after 13 presses");
    HWND pane = program.control(IDC_LOG);
    DWORD_PTR selection = 0;
    DWORD_PTR firstVisible = 0;
    DWORD_PTR lines = 0;
    SendMessageTimeoutW(pane, EM_GETSEL, 0, 0, SMTO_NORMAL, kCallTimeoutMs, &selection);
    SendMessageTimeoutW(pane, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_NORMAL, kCallTimeoutMs,
                        &firstVisible);
    SendMessageTimeoutW(pane, EM_GETLINECOUNT, 0, 0, SMTO_NORMAL, kCallTimeoutMs, &lines);
    Expect(LOWORD(selection) == log.size() && HIWORD(selection) == log.size(),
           "caret at the end, nothing selected",
           "selection " + std::to_string(LOWORD(selection)) + ".." +
               std::to_string(HIWORD(selection)) + " of " + std::to_string(log.size()));
    Expect(firstVisible > 0, "the pane scrolled to show the end",
           "first visible line " + std::to_string(firstVisible));
    Expect(lines == 14, "one line per log line and an empty one after",
           std::to_string(lines) + " lines");
}

HCURSOR CurrentCursor() {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof cursor;
    GetCursorInfo(&cursor);
    return cursor.hCursor;
}

void UnknownMacScenario(Program& program) {
    program.type(IDC_CURRENT_IP, L"10.77.0.99");
    // The search waits out the library's reply timeout; meanwhile the
    // program shows another cursor, and afterwards the one it had. (Cursor
    // handles are the program's own, so only the change can be seen here.)
    RECT frame{};
    GetWindowRect(program.dialog(), &frame);
    SetForegroundWindow(program.dialog());
    SetCursorPos((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(program.dialog(), WM_NULL, 0, 0, SMTO_NORMAL, kCallTimeoutMs, &ignored);
    Sleep(200);
    const HCURSOR before = CurrentCursor();
    PostMessageW(program.control(IDC_READ_IP), BM_CLICK, 0, 0);
    Sleep(1000);
    const HCURSOR during = CurrentCursor();
    program.text(IDC_LOG);  // answered once the press is over
    const HCURSOR after = CurrentCursor();
    Expect(during != before, "another cursor while the library searches");
    Expect(after == before, "the cursor from before once the search is over");
    ExpectText(program.text(IDC_LOG),
               kOpenLine + L"Qm_Get_IPAddressに失敗しました:エラーコード[-1008]\r\n",
               "log after reading an unknown MAC");
    ExpectText(program.text(IDC_CURRENT_IP), L"10.77.0.99",
               "a failed read keeps the current-IP field");
}

void EmptyWriteScenario(Program& program) {
    program.click(IDC_WRITE_IP);
    ExpectText(program.text(IDC_LOG),
               kOpenLine + L"Qm_Set_IPAddressに失敗しました:エラーコード[-1005]\r\n",
               "log after writing an empty address");
}

void ReadWriteReadScenario(Program& program) {
    std::wstring log = kVersionLine;
    program.click(IDC_READ_DLL_VERSION);
    ExpectText(program.text(IDC_LOG), log, "log after the version button");

    program.type(IDC_MAC_ADDRESS, L"02-11-22-33-44-01");
    program.click(IDC_READ_IP);
    log += kOpenLine + L"Qm_Get_IPAddress成功[10.77.0.11]\r\n";
    ExpectText(program.text(IDC_LOG), log, "log after the first read");
    ExpectText(program.text(IDC_CURRENT_IP), L"10.77.0.11", "current IP after the first read");

    program.type(IDC_NEW_IP, L"10.77.0.42");
    program.click(IDC_WRITE_IP);
    log += kOpenLine + L"新しいIPアドレスをセットしました\r\n";
    ExpectText(program.text(IDC_LOG), log, "log after the write");
    ExpectText(program.text(IDC_CURRENT_IP), L"10.77.0.11",
               "a write leaves the current-IP field alone");

    program.click(IDC_READ_IP);
    log += kOpenLine + L"Qm_Get_IPAddress成功[10.77.0.42]\r\n";
    ExpectText(program.text(IDC_LOG), log, "log after the second read");
    ExpectText(program.text(IDC_CURRENT_IP), L"10.77.0.42", "current IP after the second read");
}

void ArpFailureScenario(Program& program) {
    program.type(IDC_NEW_IP, L"10.77.0.42");
    program.click(IDC_WRITE_IP);
    ExpectText(program.text(IDC_LOG),
               kOpenLine + L"Qm_Set_IPAddressに失敗しました:エラーコード[-1011]\r\n" +
                   L"IPアドレスの書き込みには管理者(root)権限とシステムのarpコマンドが必要です\r\n",
               "log after a write without arp");
}

struct Scenario {
    const wchar_t* name;
    void (*run)(Program&);
};

const Scenario kScenarios[] = {
    {L"start", StartScenario},
    {L"version", VersionScenario},
    {L"log", LogScenario},
    {L"unknown-mac", UnknownMacScenario},
    {L"empty-write", EmptyWriteScenario},
    {L"read-write-read", ReadWriteReadScenario},
    {L"arp-failure", ArpFailureScenario},
};

// Wine's loader does not refuse a program whose DLL lacks an imported
// ordinal, as the Windows loader does: it binds a stub, says so on its module
// channel ("No implementation for Qm_Nio.dll.N", on the standard error that
// Wine inherits from this process) and starts the program.
void StubBoundScenario(const wchar_t* path) {
    SetEnvironmentVariableW(L"WINEDEBUG", L"-all,warn+module");
    Program program(path);
    Expect(program.FindDialog(30000),
           "Wine starts the program with a stub for the missing ordinal");
    if (program.dialog()) program.closeAndExpectExit();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: drive_addrtool PROGRAM SCENARIO [HOLD_SECONDS]\n");
        return 2;
    }
    const unsigned long holdSeconds = argc == 4 ? std::wcstoul(argv[3], nullptr, 10) : 0;
    const std::wstring scenario = argv[2];
    if (scenario == L"stub-bound") {
        StubBoundScenario(argv[1]);
        std::printf("%s: %s\n", Printable(scenario).c_str(), g_failures ? "FAILED" : "passed");
        return g_failures ? 1 : 0;
    }
    // The program has no options: whatever its command line holds, it starts
    // the same way.
    Program program(argv[1], scenario == L"start" ? L"/? --help -platform offscreen" : L"");
    if (scenario == L"refused") {
        Expect(!program.FindDialog(20000), "the program must not show its dialog");
        const long code = program.WaitForExit(20000);
        Expect(code != -1 && code != 0, "the program must end by itself with a failure",
               "exit code " + std::to_string(code));
    } else {
        const Scenario* found = nullptr;
        for (const Scenario& candidate : kScenarios)
            if (scenario == candidate.name) found = &candidate;
        if (!found) {
            std::fprintf(stderr, "unknown scenario %s\n", Printable(scenario).c_str());
            return 2;
        }
        if (!program.FindDialog(30000)) {
            Fail("start", "the dialog did not appear");
        } else {
            found->run(program);
            RECT frame{};
            GetWindowRect(program.dialog(), &frame);
            std::printf("%s: done, holding for %lu s, window %ldx%ld+%ld+%ld\n",
                        Printable(scenario).c_str(), holdSeconds, frame.right - frame.left,
                        frame.bottom - frame.top, frame.left, frame.top);
            std::fflush(stdout);
            Sleep(holdSeconds * 1000);
            program.closeAndExpectExit();
        }
    }
    std::printf("%s: %s\n", Printable(scenario).c_str(), g_failures ? "FAILED" : "passed");
    return g_failures ? 1 : 0;
}
