#pragma once

// The program's windows in this process on the headless desktop, over the
// fake platform and no user data of an earlier test; both are put back at
// the end, so a seam a test points at its own part never outlives it.

#include "fakes/FakePlatform.h"
#include "platform/Platform.h"
#include "stores/ConfigStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <functional>

namespace sagwerk::test {

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        fakes = &FakePlatform::install();
        wipeUserData();
        ConfigStore::shared().reload();
    }

    void TearDown() override {
        FakePlatform::install();
        wipeUserData();
    }

    // The platform's seams with `change` made to them.
    static void changePlatform(const std::function<void(Platform&)>& change) {
        Platform p = platform();
        change(p);
        setPlatform(p);
    }

    FakePlatform* fakes = nullptr;
};

} // namespace sagwerk::test
