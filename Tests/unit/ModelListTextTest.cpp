/*
 * Checks the German display texts of ModelListText: byte counts shown in decimal units with a
 * comma as the decimal mark, and download progress shown as a whole percentage of a total size.
 */
#include "windows/controls/ModelListText.h"

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

TEST(ModelListText, FileSizesInGerman) {
    struct Row {
        std::int64_t bytes;
        const char* text;
    };
    // The rows pin the rounding edges: 1499 bytes still reads 1 KB, while 999'500 already rolls up
    // to 1 MB rather than 1000 KB.
    for (const Row& row : {Row{0, "0 Byte"}, Row{999, "999 Byte"}, Row{1000, "1 KB"}, Row{1499, "1 KB"},
                           Row{999'499, "999 KB"}, Row{999'500, "1 MB"}, Row{77'691'713, "77,7 MB"},
                           Row{487'601'967, "487,6 MB"}, Row{574'041'195, "574 MB"}, Row{999'960'000, "1 GB"},
                           Row{1'000'000'000, "1 GB"}, Row{1'500'000'000, "1,5 GB"},
                           Row{1'624'555'275, "1,62 GB"}, Row{3'338'000'000, "3,34 GB"}})
        EXPECT_EQ(ModelListText::fileSize(row.bytes), QString::fromUtf8(row.text)) << row.bytes;
}

TEST(ModelListText, ProgressCutsTowardZero) {
    struct Row {
        double fraction;
        const char* text;
    };
    // 0.429 and 0.999 show that the percentage is cut toward zero, not rounded; the size part
    // matches fileSize for the same byte count.
    for (const Row& row :
         {Row{0, "0 % von 1,62 GB"}, Row{0.42, "42 % von 1,62 GB"}, Row{0.429, "42 % von 1,62 GB"},
          Row{0.999, "99 % von 1,62 GB"}, Row{1, "100 % von 1,62 GB"}})
        EXPECT_EQ(ModelListText::progress(row.fraction, 1'624'555'275), QString::fromUtf8(row.text))
            << row.fraction;
}

} // namespace
} // namespace sagwerk::test
