// The dialog as built: caption, font, frame, the 17 controls with their
// kinds, texts, places and tab order, and the state after start-up.
#include "DialogDriver.h"
#include "ScriptedNio.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Selects the widget class that IsKind tests for and the accessor that TextOf reads.
enum class Kind { Group, Button, Edit, Log, Label };

// One row of the expected layout. IDC_STATIC names nine of the rows, so rows are matched to
// widgets by position and not looked up by name.
struct ExpectedControl {
    const char* name;
    Kind kind;
    const char* text;
    int x, y, width, height;  // dialog units
};

// The dialog's controls in creation (and so tab) order.
const ExpectedControl kExpectedControls[] = {
    {"IDC_STATIC", Kind::Group, "DLLバージョンの読み出し", 5, 5, 310, 50},
    {"IDC_READ_DLL_VERSION", Kind::Button, "DLLバージョンの読み出し", 10, 35, 145, 15},
    {"IDC_DLL_VERSION", Kind::Edit, "……不明……", 164, 37, 146, 12},
    {"IDC_STATIC", Kind::Label, "DLL Version", 216, 28, 40, 8},
    {"IDC_STATIC", Kind::Group, "QMデバイスのIPアドレスを確認する", 5, 60, 310, 65},
    {"IDC_READ_IP", Kind::Button, "IP読み出し", 10, 105, 145, 15},
    {"IDC_MAC_ADDRESS", Kind::Edit, "00-20-4A-84-FE-4C", 165, 80, 145, 12},
    {"IDC_STATIC", Kind::Label, "MAC アドレス", 215, 70, 40, 8},
    {"IDC_STATIC", Kind::Label, "現在のIPアドレス", 210, 95, 55, 8},
    {"IDC_CURRENT_IP", Kind::Edit, "", 165, 107, 145, 12},
    {"IDC_STATIC", Kind::Group, "QMデバイスのIPアドレスを変更する", 5, 130, 310, 65},
    {"IDC_WRITE_IP", Kind::Button, "IP書き込み", 165, 175, 145, 15},
    {"IDC_NEW_IP", Kind::Edit, "", 165, 150, 145, 12},
    {"IDC_STATIC", Kind::Label, "新IPアドレス", 215, 140, 40, 8},
    {"IDC_STATIC", Kind::Label, "新しいIPアドレスに修正してください", 15, 152, 135, 8},
    {"IDC_STATIC", Kind::Label, "新しいIPアドレスを書き込みします", 15, 178, 135, 8},
    {"IDC_LOG", Kind::Log, "", 5, 200, 310, 55},
};

// Pixels per 4 dialog units across and per 8 down, measured here from the
// font the dialog ended up with.
struct Scale {
    double across;
    double down;
};

// The average letter width is rounded to a whole pixel with halves going up: 286 px over 52
// letters is 5.5 and gives 6. The height is ascent plus descent, without the leading between
// lines.
Scale ScaleOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = metrics.horizontalAdvance(letters) / 52.0;
    return {std::floor(average + 0.5), static_cast<double>(metrics.ascent() + metrics.descent())};
}

// Multiplies before it divides and rounds once at the end, halves up. With a base of 12 and 8
// units per base, 37 units are 37 * 12 / 8 = 55.5 and give 56 pixels. Rounding the factor first
// would shift the larger coordinates.
int Px(int dialogUnits, double base, int per) {
    return static_cast<int>(std::floor(dialogUnits * base / per + 0.5));
}

// The widget must already have passed IsKind for the same kind: the cast results are used without
// a null check.
QString TextOf(QWidget* widget, Kind kind) {
    switch (kind) {
        case Kind::Group: return qobject_cast<QGroupBox*>(widget)->title();
        case Kind::Button: return qobject_cast<QPushButton*>(widget)->text();
        case Kind::Edit: return qobject_cast<QLineEdit*>(widget)->text();
        case Kind::Log: return qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
        case Kind::Label: return qobject_cast<QLabel*>(widget)->text();
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {};
}

bool IsKind(QWidget* widget, Kind kind) {
    switch (kind) {
        case Kind::Group: return qobject_cast<QGroupBox*>(widget) != nullptr;
        case Kind::Button: return qobject_cast<QPushButton*>(widget) != nullptr;
        case Kind::Edit: return qobject_cast<QLineEdit*>(widget) != nullptr;
        case Kind::Log: return qobject_cast<QPlainTextEdit*>(widget) != nullptr;
        case Kind::Label: return qobject_cast<QLabel*>(widget) != nullptr;
    }
    return false;
}

class DialogLayout : public testing::Test {
  protected:
    void SetUp() override { ResetScriptedNio(); }
    DialogDriver driver;
};

TEST_F(DialogLayout, CaptionFontAndClientSize) {
    AddrToolDialog& dialog = driver.dialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QMシリーズ：IPアドレス設定ユーティリティ"));

    // QFontInfo describes the font that was really matched, whereas dialog.font() would only
    // repeat what was asked for. Either of the two families is accepted.
    const QFontInfo font(dialog.font());
    EXPECT_TRUE(font.family() == QStringLiteral("ＭＳ Ｐゴシック") ||
                font.family() == QStringLiteral("IPAPGothic"))
        << "dialog font is " << font.family().toStdString();
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_FALSE(font.italic());
    // The font must carry the Japanese glyphs of the texts, not boxes.
    const QFontMetrics metrics(dialog.font());
    for (const QChar glyph : QStringLiteral("読確認変更新不明ア"))
        EXPECT_TRUE(metrics.inFont(glyph)) << "missing glyph U+" << std::hex << glyph.unicode();

    const Scale scale = ScaleOf(dialog.font());
    // The client area is 319 by 262 dialog units. With a base of 6 by 12 that is 478.5, rounded to
    // 479, by 393 pixels.
    const QSize client(Px(319, scale.across, 4), Px(262, scale.down, 8));
    EXPECT_EQ(dialog.size(), client);
    EXPECT_EQ(dialog.minimumSize(), client) << "the frame must not be resizable";
    EXPECT_EQ(dialog.maximumSize(), client) << "the frame must not be resizable";
}

TEST_F(DialogLayout, ControlsInTemplateOrderWithTextsAndPlaces) {
    std::vector<QWidget*> controls;
    // Qt lists children in the order they were added, which is also the default tab order.
    // Children that are not widgets and those that are windows of their own are passed over, since
    // they take no place in the layout.
    for (QObject* child : driver.dialog().children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            controls.push_back(widget);
    // Has to stop the test on a mismatch, because the loop below uses one index for both the
    // widgets and the table.
    ASSERT_EQ(controls.size(), std::size(kExpectedControls));

    // Taken from the live font, so the expected pixels follow whichever of the accepted fonts is
    // in use.
    const Scale scale = ScaleOf(driver.dialog().font());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ExpectedControl& expected = kExpectedControls[i];
        QWidget* widget = controls[i];
        SCOPED_TRACE(testing::Message() << "control #" << i + 1 << " " << expected.name);
        EXPECT_EQ(widget->objectName().toStdString(), expected.name);
        // Must come before TextOf, which would dereference null for a widget of the wrong class.
        ASSERT_TRUE(IsKind(widget, expected.kind));
        EXPECT_EQ(TextOf(widget, expected.kind), QString::fromUtf8(expected.text));
        EXPECT_TRUE(widget->isVisible());
        // Width and height are scaled by themselves and not derived from rounded edges, so a right
        // edge can differ by a pixel from its own scaled position.
        EXPECT_EQ(widget->geometry(),
                  QRect(Px(expected.x, scale.across, 4), Px(expected.y, scale.down, 8),
                        Px(expected.width, scale.across, 4), Px(expected.height, scale.down, 8)));
        // Three buttons, four edit fields and the log make eight tab stops, the same eight that
        // the Tab test walks through. Group boxes and labels must stay out of the chain.
        const bool tabStop = expected.kind == Kind::Button || expected.kind == Kind::Edit ||
                             expected.kind == Kind::Log;
        EXPECT_EQ((widget->focusPolicy() & Qt::TabFocus) != 0, tabStop);
        if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            // Holds for the fields that show results as well as for those that take input.
            EXPECT_FALSE(field->isReadOnly());
        }
        if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) {
            EXPECT_FALSE(pane->isReadOnly());
            EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            // Without wrapping, a long log line stays one line on the screen and is not broken at
            // the pane's edge.
            EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        }
        if (auto* groupBox = qobject_cast<QGroupBox*>(widget)) {
            // The mask drops the vertical bits, which would otherwise make the comparison fail for
            // a box that is centred.
            EXPECT_EQ(groupBox->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
    }
}

TEST_F(DialogLayout, StartsWithFocusOnVersionButtonAndEmptyFields) {
    EXPECT_EQ(QApplication::focusWidget(), driver.control("IDC_READ_DLL_VERSION"));
    // The version and MAC fields start with a text; only the two IP address fields and the log are
    // empty.
    EXPECT_EQ(driver.edit("IDC_DLL_VERSION")->text(), QStringLiteral("……不明……"));
    EXPECT_EQ(driver.edit("IDC_MAC_ADDRESS")->text(), QStringLiteral("00-20-4A-84-FE-4C"));
    EXPECT_TRUE(driver.edit("IDC_CURRENT_IP")->text().isEmpty());
    EXPECT_TRUE(driver.edit("IDC_NEW_IP")->text().isEmpty());
    EXPECT_TRUE(driver.logPane()->toPlainText().isEmpty());
    EXPECT_TRUE(driver.dialog().LogText().isEmpty());
    EXPECT_TRUE(RecordedNioCalls().empty()) << "start-up must not call the library";
    EXPECT_FALSE(driver.dialog().windowIcon().isNull());
    const QList<QSize> iconSizes = driver.dialog().windowIcon().availableSizes();
    // Both sizes must be in the icon itself; availableSizes would not list a size that is only
    // reached by scaling.
    EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));
    EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
}

TEST_F(DialogLayout, TabVisitsButtonsAndFieldsInTemplateOrder) {
    // Begins with the stop after the version button and ends with that button, so eight presses go
    // once round the chain and also prove that it wraps.
    const char* const order[] = {"IDC_DLL_VERSION", "IDC_READ_IP",         "IDC_MAC_ADDRESS",
                                 "IDC_CURRENT_IP",  "IDC_WRITE_IP",        "IDC_NEW_IP",
                                 "IDC_LOG",         "IDC_READ_DLL_VERSION"};
    ASSERT_EQ(QApplication::focusWidget(), driver.control("IDC_READ_DLL_VERSION"));
    for (const char* next : order) {
        // Each key goes to whatever holds the focus at that moment, as it would for a user. The
        // log pane is in the chain, so Tab there must move the focus on and not insert a tab
        // character.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), driver.control(next))
            << "after Tab expected " << next;
    }
}

TEST_F(DialogLayout, FrameHasCloseBoxOnlyAndNoDefaultButton) {
    const Qt::WindowFlags flags = driver.dialog().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    for (const char* name : {"IDC_READ_DLL_VERSION", "IDC_READ_IP", "IDC_WRITE_IP"}) {
        EXPECT_FALSE(driver.button(name)->isDefault()) << name;
        // Buttons in a QDialog are auto-default unless told otherwise, and such a button becomes
        // the default one when it gets the focus. Return would then press it, so both properties
        // have to be off.
        EXPECT_FALSE(driver.button(name)->autoDefault()) << name;
    }
}

}  // namespace
