/*
 * Measures a font into base units, then scales template coordinates by them into pixels, in whole
 * numbers throughout.
 */
#include "DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace {

// value * numerator / denominator, rounded half away from zero; the
// denominator is positive.
int ScaleRounded(int value, int numerator, int denominator) {
    // Widened before multiplying, so the product of two ints cannot overflow.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Division truncates toward zero, so the half takes the product's sign: -7 * 6 / 4 gives (-42
    // - 2) / 4 = -11.
    const long long rounded =
        product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

int MapX(int dialogUnits, DialogBaseUnits units) {
    return ScaleRounded(dialogUnits, units.horizontal, 4);
}

int MapY(int dialogUnits, DialogBaseUnits units) {
    return ScaleRounded(dialogUnits, units.vertical, 8);
}

}  // namespace

// A run of 338 pixels gives (13 + 1) / 2 = 7, one of 337 gives (12 + 1) / 2 = 6.
DialogBaseUnits BaseUnitsFromMetrics(int letterRunWidth, int fontHeight) {
    // Half-pixel rounding of width / 52, done in whole numbers.
    return {(letterRunWidth / 26 + 1) / 2, fontHeight};
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letterRun = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnitsFromMetrics(letterRun, metrics.height());
}

// Adjoining controls can shift by a pixel: with horizontal 6, x 1 and width 1 each become 2,
// ending at 4, while x 2 maps to 3.
QRect MapDialogRect(const DialogUnitRect& rect, DialogBaseUnits units) {
    return QRect(MapX(rect.x, units), MapY(rect.y, units), MapX(rect.width, units),
                 MapY(rect.height, units));
}

// Ignores x and y; the size equals that of MapDialogRect for the same input.
QSize MapDialogSize(const DialogUnitRect& rect, DialogBaseUnits units) {
    return QSize(MapX(rect.width, units), MapY(rect.height, units));
}
