// Conversion from dialog units to pixels, with numbers worked out by hand.
#include "DialogUnits.h"

#include <gtest/gtest.h>

namespace {

// The summed width of the 52 letters and the font height in pixels, with the horizontal base unit
// expected from them.
struct BaseUnitCase {
    int letterRunWidth;
    int fontHeight;
    int horizontal;
};

class BaseUnitsRounding : public testing::TestWithParam<BaseUnitCase> {};

TEST_P(BaseUnitsRounding, AverageOfFiftyTwoLettersRoundsToNearestPixel) {
    const BaseUnitCase& c = GetParam();
    const DialogBaseUnits units = BaseUnitsFromMetrics(c.letterRunWidth, c.fontHeight);
    EXPECT_EQ(units.horizontal, c.horizontal);
    // The height is taken over as it is; only the width is averaged. For 337 px the average is
    // 6.48, which stays 6.
    EXPECT_EQ(units.vertical, c.fontHeight);
}

// 52 letters: 285 px average 5.48 -> 5, 286 px average 5.5 -> 6, 338 px 6.5 -> 7.
INSTANTIATE_TEST_SUITE_P(Widths, BaseUnitsRounding,
                         testing::Values(BaseUnitCase{259, 13, 5}, BaseUnitCase{285, 12, 5},
                                         BaseUnitCase{286, 12, 6}, BaseUnitCase{312, 12, 6},
                                         BaseUnitCase{337, 15, 6}, BaseUnitCase{338, 15, 7}));

// The base units, a rectangle as x, y, width and height in dialog units, and the pixels it must
// map to.
struct RectCase {
    DialogBaseUnits units;
    DialogUnitRect dialogUnits;
    QRect pixels;
};

class DialogRectMapping : public testing::TestWithParam<RectCase> {};

// In the third case the width of 542.5 becomes 543 and the left edge 9, so the right edge lands at
// 552, although 315 * 7 / 4 = 551.25 alone would round to 551.
TEST_P(DialogRectMapping, EachCoordinateScaledAndRoundedOnItsOwn) {
    const RectCase& c = GetParam();
    EXPECT_EQ(MapDialogRect(c.dialogUnits, c.units), c.pixels);
    // The size function takes the whole rectangle too and must agree with the rectangle mapping.
    EXPECT_EQ(MapDialogSize(c.dialogUnits, c.units), c.pixels.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rects, DialogRectMapping,
    testing::Values(
        // 319 * 6 / 4 = 478.5 rounds up; 262 * 12 / 8 = 393.
        RectCase{{6, 12}, {0, 0, 319, 262}, QRect(0, 0, 479, 393)},
        // 164 * 6 / 4 = 246; 37 * 12 / 8 = 55.5 -> 56; 146 * 6 / 4 = 219; 12 * 12 / 8 = 18.
        RectCase{{6, 12}, {164, 37, 146, 12}, QRect(246, 56, 219, 18)},
        // 5 * 7 / 4 = 8.75 -> 9; 5 * 13 / 8 = 8.125 -> 8; 310 * 7 / 4 = 542.5 -> 543; 50 * 13 / 8
        // = 81.25 -> 81.
        RectCase{{7, 13}, {5, 5, 310, 50}, QRect(9, 8, 543, 81)},
        // 215 * 5 / 4 = 268.75 -> 269; 70 * 11 / 8 = 96.25 -> 96; 40 * 5 / 4 = 50; 8 * 11 / 8 = 11.
        RectCase{{5, 11}, {215, 70, 40, 8}, QRect(269, 96, 50, 11)}));

}  // namespace
