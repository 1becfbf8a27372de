#include "support/TestEnvironment.h"

#include <QApplication>
#include <QPalette>
#include <gmock/gmock.h>

namespace {

// Starting the program or a window applies the chosen appearance to the whole
// application; every test starts again from the platform's palette, in
// whatever order the tests run.
class PlatformPaletteEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (QCoreApplication::testAttribute(Qt::AA_SetPalette))
            QApplication::setPalette(QPalette());
    }
};

} // namespace

int main(int argc, char** argv) {
    // Before anything computes a path.
    sagwerk::test::setUpTemporaryHome();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlatformPaletteEachTest);
    return RUN_ALL_TESTS();
}
