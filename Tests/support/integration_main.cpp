#include "support/TestEnvironment.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    // The headless desktop (scripts/headless-desktop.sh) provides DISPLAY, the
    // session bus, AT-SPI, PulseAudio and its runtime folder.
    qputenv("SAGWERK_KEEP_RUNTIME_DIR", "1");
    // Before anything computes a path.
    sagwerk::test::setUpTemporaryHome();
    ::testing::InitGoogleMock(&argc, argv);
    // CTest lists every test program when it loads the tests, also outside the
    // headless desktop (ctest -L unit): listing must not need a display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
