#pragma once

#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "views/pImageView.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace paxid::test {

inline constexpr int kWaitMs = 20000;

// Makes an image with ImageMagick; fails the test when it cannot.
inline void Convert(const std::string& arguments, const std::string& path) {
    ASSERT_EQ(RunCommand("/usr/bin/convert " + arguments + " '" + path + "' 2>/dev/null"), 0) << arguments;
}

// One image view in a window of a fixed size, with a settings file of its own,
// recording what it reports. Fixtures that record more connect it in Wire.
class TImageViewHarness : public ::testing::Test {
public:
    void SetUp() override { Store.emplace(Folder / "settings.ini"); }
    void TearDown() override { View.reset(); }

    void CreateView(int width = 600, int height = 500) {
        View = std::make_unique<TImageView>(*Store);
        View->resize(width, height);
        View->OnLoaded = [this](bool shown, const std::string& reason) {
            ++LoadedCount;
            LastShown = shown;
            LastReason = reason;
        };
        View->OnStatus = [this](const std::string& text) { Status = text; };
        Wire(*View);
        View->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }

    // Loads a page and waits until it is decoded and scaled for its zoom.
    bool Load(const std::string& file, int page = 0) {
        const int before = LoadedCount;
        if (View->LoadImage(file, page) != 0) {
            return false;
        }
        if (!QTest::qWaitFor([&] { return LoadedCount > before; }, kWaitMs)) {
            return false;
        }
        return LastShown && Settle();
    }

    bool Settle() {
        return QTest::qWaitFor([&] { return !View->Busy(); }, kWaitMs);
    }

    TScratchFolder Folder;
    std::optional<TSettingsStore> Store;
    std::unique_ptr<TImageView> View;
    int LoadedCount = 0;
    bool LastShown = false;
    std::string LastReason;
    std::string Status;

protected:
    virtual void Wire(TImageView&) {}
};

}  // namespace paxid::test
