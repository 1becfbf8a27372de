#include "support/TestEnvironment.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    // The headless desktop (scripts/headless-desktop.sh) provides DISPLAY, the
    // session bus, AT-SPI, PulseAudio and its runtime folder.
    qputenv("SAGWERK_KEEP_RUNTIME_DIR", "1");
    // Before anything computes a path.
    sagwerk::test::setUpTemporaryHome();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
