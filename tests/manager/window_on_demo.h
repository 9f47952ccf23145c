// Quarvel's Qt window started on a demo game folder of its own, its message
// boxes recorded: the fixture of the window tests that drive it as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "quarvel/demo_game.h"
#include "quarvel/scenery_manager_window.h"
#include "recorded_boxes.h"
#include "support/temp_dir.h"

class WindowOnDemo : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::filesystem::path game = dir.path() / "game";
    std::unique_ptr<SceneryManagerWindow> form;
    RecordedBoxes* boxes = nullptr;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
        PrepareFolder();
        form = std::make_unique<SceneryManagerWindow>("/nonexistent/program/folder", game.string());
        auto recorded = std::make_unique<RecordedBoxes>();
        boxes = recorded.get();
        form->SetMessageBoxes(std::move(recorded));
        BeforeShow();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->onStartupTimer();
    }
    void TearDown() override {
        if (form) form->close();
    }
    // Once the demo folder is written, before the window reads it.
    virtual void PrepareFolder() {}
    // Once the window is made, before it is shown.
    virtual void BeforeShow() {}
};
