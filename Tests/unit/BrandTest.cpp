/*
 * Renders each dictation state's menu-bar image through Brand::menuBarImage at one and two times a
 * 20 by 15 frame and checks the pixels. image() draws the image and converts it to ARGB32.
 * coveredRows measures a bar's height by counting the opaque rows in one column. paintedIn checks
 * the colour of every opaque pixel. The bar test derives each bar's centre and expected height
 * from a bar width of 20/7.8. The error test compares the warning symbol with the idle image and
 * checks that it takes the colour it is given.
 */
#include "engine/Brand.h"

#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sagwerk::test {
namespace {

const QColor ink(20, 160, 60); // a panel's text colour, unlike any default

// Format_ARGB32 is not premultiplied, so a half-covered edge pixel keeps colour channels close to
// the fill colour, which lets paintedIn compare them with a small tolerance.
QImage image(DictationState state, int scale = 1, const QColor& colour = ink) {
    return Brand::menuBarImage(state, colour)
        .pixmap(QSize(20 * scale, 15 * scale))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The rows of column `x` that are mostly covered.
int coveredRows(const QImage& img, int x) {
    int rows = 0;
    // Only pixels with alpha above 128, more than about half covered, count, so antialiased
    // fringes above and below a bar do not lengthen it.
    for (int y = 0; y < img.height(); ++y)
        rows += qAlpha(img.pixel(x, y)) > 128 ? 1 : 0;
    return rows;
}

// Every mostly covered pixel has `colour` (give or take the rounding of its
// edge), and there is at least one.
::testing::AssertionResult paintedIn(const QImage& img, const QColor& colour) {
    int covered = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) < 128)
                continue;
            ++covered;
            // A difference of up to 3 per channel absorbs the rounding of edge pixels; anything
            // beyond that is reported with its position and colour.
            if (std::abs(qRed(p) - colour.red()) > 3 || std::abs(qGreen(p) - colour.green()) > 3 ||
                std::abs(qBlue(p) - colour.blue()) > 3)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << QColor(p).name().toStdString();
        }
    // Without this check, a fully transparent image would pass, because no pixel would ever fail
    // the colour test.
    if (covered == 0)
        return ::testing::AssertionFailure() << "nothing painted";
    return ::testing::AssertionSuccess();
}

TEST(BrandTest, StatusImagesHaveTheirBarsAndColours) {
    // w is one bar width: five bars whose centres lie 1.7 widths apart span 4 × 1.7w + w = 7.8w,
    // which is 20 px. The gap column at 1.35w lies halfway between bar 0's right edge (w) and bar
    // 1's left edge (1.7w).
    const double w = 20 / 7.8;
    struct Row {
        DictationState state;
        std::array<double, 5> factors;
        QColor colour;
    };
    // Factors are bar heights as a share of the 15 px frame. Recording alone is drawn in
    // Brand::accent(); processing has five equal low bars.
    const std::vector<Row> rows{
        {DictationState::idle, {0.35, 0.65, 1.0, 0.65, 0.35}, ink},
        {DictationState::recording, {0.55, 0.9, 1.0, 0.9, 0.55}, Brand::accent()},
        {DictationState::processing, {0.28, 0.28, 0.28, 0.28, 0.28}, ink},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        for (int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            const QImage img = image(row.state, scale);
            ASSERT_EQ(img.size(), QSize(20 * scale, 15 * scale));
            EXPECT_TRUE(paintedIn(img, row.colour));
            for (int i = 0; i < 5; ++i) {
                // Bar i's centre column is i·1.7w + w/2, scaled. For example, bar 0 at scale 1 is
                // at about 1.28, so column 1.
                const int centre = static_cast<int>((i * 1.7 * w + w / 2) * scale);
                // The height is clamped to at least w, so no bar is shorter than it is wide.
                // Processing gives 15 × 0.28 = 4.2, which is above w ≈ 2.56, so 4.2 stands. The
                // tolerance of 1 + scale allows for rounded caps and antialiasing.
                const double height = std::max(15 * row.factors[static_cast<std::size_t>(i)], w) * scale;
                EXPECT_NEAR(coveredRows(img, centre), height, 1.0 + scale) << "bar " << i;
            }
            // The gaps between the bars stay clear.
            EXPECT_EQ(coveredRows(img, static_cast<int>((1.35 * w) * scale)), 0);
        }
    }
}

TEST(BrandTest, TheErrorImageIsTheWarningSymbolInThePanelsColour) {
    const QImage error = image(DictationState::error);
    ASSERT_EQ(error.size(), QSize(20, 15));
    EXPECT_TRUE(paintedIn(error, ink));
    // The error image must differ from the idle image, so the warning symbol is not just the idle
    // bars again.
    EXPECT_NE(error, image(DictationState::idle));
    // The symbol follows the panel's colour.
    EXPECT_TRUE(paintedIn(image(DictationState::error, 1, Qt::white), Qt::white));
}

} // namespace
} // namespace sagwerk::test
