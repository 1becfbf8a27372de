/*
 * Tray icon, wave panel, bubble, window entry and updater for tests: each logs the calls it gets
 * in public fields and keeps the callbacks given to it. fill() and click() play the desktop's part
 * by running the stored menu builder or click handler, and do nothing while none is set.
 */
#pragma once

#include "platform/Panels.h"

#include <QMenu>
#include <vector>

namespace sagwerk::test {

class FakeStatusItem final : public StatusItem {
public:
    // Each call appends, so the vector is the ordered history of icon states.
    void setImage(DictationState state) override { images.push_back(state); }
    void setMenuBuilder(std::function<void(QMenu&)> build) override { builder = std::move(build); }

    // What the tray does before the menu opens: empty it, let the builder fill it.
    void fill(QMenu& menu) {
        menu.clear();
        if (builder)
            builder(menu);
    }

    std::vector<DictationState> images;
    std::function<void(QMenu&)> builder;
};

class FakeWave final : public WavePanel {
public:
    void apply(DictationState state) override { applied.push_back(state); }
    // frontOrders counts every call, even when already visible; orderOut does not reset it.
    void orderFront() override {
        visible = true;
        ++frontOrders;
    }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    QRect frame() const override { return frameValue; }
    DongleDock dock() const override { return dockValue; }
    void setDock(DongleDock dock) override { dockValue = dock; }
    void setLevelProvider(std::function<float()> provider) override { levelProvider = std::move(provider); }
    void setOnClick(std::function<void()> handler) override { onClick = std::move(handler); }

    void click() {
        if (onClick)
            onClick();
    }

    std::vector<DictationState> applied;
    bool visible = false;
    int frontOrders = 0;
    // Fixed geometry for anything placed relative to the wave: left 100, top 700, 120 wide, 40
    // high.
    QRect frameValue{100, 700, 120, 40};
    DongleDock dockValue = DongleDock::bottom;
    std::function<float()> levelProvider;
    std::function<void()> onClick;
};

class FakeBubble final : public BubblePanel {
public:
    struct Shown {
        std::optional<QString> text;
        QString note;
        QRect near;
        DongleDock dock;
        double duration;
        bool showsMic;
    };

    void show(const std::optional<QString>& text, const QString& note, const QRect& near, DongleDock dock,
              double duration, bool showsMic) override {
        shown.push_back({text, note, near, dock, duration, showsMic});
    }
    // hide leaves shown untouched; a test compares hides with the number of shows.
    void hide() override { ++hides; }

    // Null before the first show; the pointer goes stale at the next show, which can grow the
    // vector.
    const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }

    std::vector<Shown> shown;
    int hides = 0;
};

class FakeWindows final : public WindowEntry {
public:
    void showMainWindow() override { ++mainWindowShows; }
    // Each fromStart flag is appended, one per call.
    void showSetup(bool fromStart) override { setupShows.push_back(fromStart); }

    int mainWindowShows = 0;
    std::vector<bool> setupShows;
};

class FakeUpdater final : public UpdateService {
public:
    void start() override { ++starts; }
    void checkForUpdates() override { ++checks; }
    bool automaticallyChecks() const override { return automatic; }
    void setAutomaticallyChecks(bool on) override { automatic = on; }

    int starts = 0;
    int checks = 0;
    // Starts out checking automatically; the setter changes this flag.
    bool automatic = true;
};

} // namespace sagwerk::test
