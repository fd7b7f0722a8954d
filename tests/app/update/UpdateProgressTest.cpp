/*
 * Feeds updater events by hand into a progress object and reads the outcome from a recording view,
 * the updater's stored state and the saved versions. No download runs: event name and value go
 * straight to updateHandler, which leads on to the text, the bar and the listeners. The events of
 * one test form a single sequence on shared objects, so later checks depend on earlier ones.
 */
#include "update/UpdateProgress.h"

#include <gtest/gtest.h>

#include "UpdaterRig.h"

namespace {

struct RecordingView : kv::UpdateProgressView {
    std::vector<std::string> texts;
    int barShows = 0;
    std::vector<double> percents;
    void setStatusText(const std::string& t) override { texts.push_back(t); }
    void showBar() override { ++barShows; }
    void setBarPercent(double p) override { percents.push_back(p); }
};

TEST(UpdateProgress, PercentTexts) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.00%"}, {0.05, "5.00%"}, {0.5, "50.00%"}, {1.0 / 3, "33.33%"}, {1.0, "100.00%"}, {0.00001, "0.00%"}};
    // Two decimals are kept: a third is 33.333...% and shows as 33.33%, while 0.00001 is 0.001%
    // and shows as 0.00%.
    for (auto [f, text] : cases) EXPECT_EQ(kv::UpdateProgress::percentText(f), text) << f;
}

TEST(UpdateProgress, EventsDriveTextBarAndTheEnd) {
    testutil::UpdaterRig rig;
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("3", "http://h");
    RecordingView view;
    kv::UpdateProgress progress(&updater, &view);
    int started = 0;
    progress.addListener([&] {
        ++started;
        // The final versions are written before the start goes on.
        EXPECT_EQ(rig.versions.values["resversion"], "3");
    });
    EXPECT_EQ(progress.shownText(), "Loading...");

    progress.updateHandler("state", "Check File");
    EXPECT_EQ(view.texts.back(), "Check File");
    EXPECT_EQ(view.barShows, 0);  // not even while checking
    progress.updateHandler("downloadStart", "0/3");
    EXPECT_EQ(view.texts.back(), "Check File");
    // The new state is stored but its value is not: stateValue keeps "Check File" instead of
    // taking "0/3".
    EXPECT_EQ(updater.state, "downloadStart");
    EXPECT_EQ(updater.stateValue, "Check File");

    // The list holds done and total: 1 / 20 is 0.05, so the text is 5.00% and the bar gets 5.
    progress.updateHandler("progress", engine::Value::list({1, 20}));
    EXPECT_EQ(view.barShows, 1);
    EXPECT_EQ(view.texts.back(), "5.00%");
    EXPECT_DOUBLE_EQ(view.percents.back(), 5.0);
    progress.updateHandler("progress", engine::Value::list({3, 3}));
    EXPECT_EQ(view.texts.back(), "100.00%");
    progress.updateHandler("progress", engine::Value::list({5, 3}));  // capped
    EXPECT_EQ(view.texts.back(), "100.00%");
    EXPECT_DOUBLE_EQ(view.percents.back(), 100.0);
    // Three progress events have come by now, yet the bar was shown once.
    EXPECT_EQ(view.barShows, 1);

    progress.updateHandler("success", "Enter Game");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(view.texts.back(), "Enter Game");
    EXPECT_EQ(updater.state, "success");
    EXPECT_EQ(updater.stateValue, "Enter Game");
    // Emptied so that a second write of the versions would leave an entry behind.
    rig.versions.values.clear();
    progress.updateHandler("success", "Again");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(view.texts.back(), "Again");
    EXPECT_TRUE(rig.versions.values.empty());  // not finalised twice
}

TEST(UpdateProgress, FractionAsNumberOrNumericText) {
    RecordingView view;
    // Setting plain fractions works without an updater.
    kv::UpdateProgress progress(nullptr, &view);
    progress.setProgress(0.25);
    progress.setProgress("0.75");
    EXPECT_EQ(view.percents, (std::vector<double>{25.0, 75.0}));
    EXPECT_EQ(view.barShows, 1);
}

}  // namespace
