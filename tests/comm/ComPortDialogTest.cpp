/*
 * Drives the port search and the port choice without windows: a FakeSearch plays the ports and the
 * instrument, and the tests call tick themselves instead of waiting for a timer. A model is built
 * on a search interface, started with init and then moved by tick, which opens ports in turn until
 * the instrument answers. The outcome is read from the model's getters and from what the fake
 * recorded. The fake must outlive the models, which release their registration when destroyed.
 */
#include <gtest/gtest.h>

#include "FakeSearch.h"
#include "comm/ComPortDialogModels.h"
#include "services/ZynLanguageFormatter.h"

using testsupport::FakeSearch;

namespace {

class ComPortModelTest : public ::testing::Test {
protected:
    void SetUp() override { search.ports = {"COM1", "COM3"}; }
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
    FakeSearch search;
};

TEST_F(ComPortModelTest, SearchMovesOnAfter22TicksAndClosesOnSuccess) {
    search.instrumentPort = "COM3";
    {
        CSearchComportModel model(&search);
        model.init();
        model.tick();
        EXPECT_EQ(search.opened, (std::vector<std::string>{"name:COM1;baudrate:19200"}));
        EXPECT_EQ(model.getShownPort(), "COM1");
        EXPECT_EQ(model.getStatusText(), "Status: unconnected");  // read before the port opened
        // The instrument is on COM3, so the wait on COM1 runs out during these ticks and the step
        // becomes MoveOn.
        for (int i = 0; i < 22; ++i) model.tick();
        EXPECT_EQ(model.getStatusText(), "Status: searching for device");
        EXPECT_EQ(model.getStep(), CComPortSearchModel::MoveOn);
        model.tick();  // move on
        model.tick();  // open COM3
        EXPECT_EQ(search.opened.back(), "name:COM3;baudrate:19200");
        while (!model.isCloseRequested() && search.polls < 50) model.tick();
        EXPECT_TRUE(model.isCloseRequested());
        EXPECT_EQ(model.getFoundPort(), "COM3");
        EXPECT_EQ(model.getStatusText(), "Status: connected");
    }
    // The model had registered itself as client and must have released that exactly once on
    // leaving the block.
    EXPECT_EQ(search.removals, 1);
    EXPECT_EQ(search.strangers, 0);
}

TEST_F(ComPortModelTest, SearchCyclesAndRescansUntilCancelled) {
    search.unopenable = "COM1";
    CSearchComportModel model(&search);
    model.init();
    // COM1 cannot be opened and COM3 has no instrument, so the ticks run past the end of the list
    // and cause a rescan at least twice.
    for (int i = 0; i < 200; ++i) model.tick();
    EXPECT_GE(search.rescans, 2);
    EXPECT_EQ(model.getFoundPort(), "");
    EXPECT_FALSE(model.isCloseRequested());

    FakeSearch empty;
    CSearchComportModel idle(&empty);
    idle.init();
    for (int i = 0; i < 5; ++i) idle.tick();
    EXPECT_TRUE(empty.opened.empty());
    CSearchComportModel nothing(nullptr);
    nothing.init();
    nothing.tick();
    EXPECT_EQ(nothing.getFoundPort(), "");
}

TEST_F(ComPortModelTest, ConnectDialogChoosesOrSearches) {
    search.stored = "COM3";
    search.instrumentPort = "COM1";
    CConnectComportModel model(&search);
    model.init();
    EXPECT_TRUE(model.takePortListChanged());
    // Taking the flag clears it, so a second call without a new change gives false.
    EXPECT_FALSE(model.takePortListChanged());
    EXPECT_EQ(model.getShownPort(), "COM3");
    EXPECT_TRUE(model.isSearchButtonEnabled());
    for (int i = 0; i < 5; ++i) model.tick();
    EXPECT_TRUE(search.opened.empty());  // idle until the user acts

    model.onSelchangePort("COM1");
    EXPECT_EQ(search.opened, (std::vector<std::string>{"name:COM1;baudrate:19200"}));
    EXPECT_EQ(search.stored, "COM1");
    model.onSearchDevice();
    EXPECT_FALSE(model.isSearchButtonEnabled());
    model.tick();  // move on from COM1
    model.tick();
    EXPECT_EQ(search.opened.back(), "name:COM3;baudrate:19200");

    // The instrument moves to the port that is open now, which lets the running search end with
    // success.
    search.instrumentPort = "COM3";
    while (model.getStep() != CComPortSearchModel::Idle && search.polls < 50) model.tick();
    EXPECT_TRUE(model.isSearchButtonEnabled());
    EXPECT_EQ(model.getStatusText(), "Status: connected");
    EXPECT_EQ(search.stored, "COM3");
    model.tick();
    EXPECT_EQ(model.getStatusText(), "Status: searching for device");  // the control's text again
}

TEST_F(ComPortModelTest, RefusedRegistrationIsNotReleased) {
    // Another client already holds the registration. The model must leave it in place on
    // destruction, or the other would lose its connection to the search.
    CZynSearchDeviceClientInterface other;
    search.client = &other;
    search.instrumentPort = "COM1";
    {
        CSearchComportModel model(&search);
        model.init();
        for (int i = 0; i < 3; ++i) model.tick();
    }
    EXPECT_EQ(search.removals, 0);
    EXPECT_EQ(search.client, &other);
}

}  // namespace
