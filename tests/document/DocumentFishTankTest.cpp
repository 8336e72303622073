// The fish-tank monitor's views of a document (the live state goes to the first fish-tank view
// and the first alarm view that registered; the family's Window command activates the open
// view or opens one) and the period "1 Hour".

#include "DocumentTestSupport.h"
#include "devices/frame/DeviceControlMakers.h"
#include "fishtank/JXMonitor.h"
#include "services/UnitCatalogue.h"

void registerFishTankControls(DeviceControlMakers& makers);

using namespace doctest;
using namespace modeltest;

namespace {

struct Client : JXObserverClientInterface {
    explicit Client(int t) : type(t) {}
    void onStateChanged(const JXMonitorState& s) override {
        ++calls;
        lastRow = s.lbRows[0];
    }
    int observerViewType() const override { return type; }
    void activateView() override { ++activations; }
    int type;
    int calls = 0;
    int activations = 0;
    std::uint16_t lastRow = 0;
};

class DocumentFishTankTest : public DocumentTest {};

TEST_F(DocumentFishTankTest, MonitorStatesReachTheTwoViewsAndOneHourNarrowsTheRange) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return documents->framesOf(*doc).size() == 1; }));

    // The family's commands, entered as the program enters them into every document.
    DeviceControlMakers families;
    registerFishTankControls(families);
    families.enterDocumentCommands(*doc, doc->familyFace());
    const std::array<int, 2> windowCommands = units::find("jx")->windowCommands;
    JXObserverList& views = doc->attachment<JXObserverList>();

    // Only a registered fish-tank or alarm view is told, the first of each kind.
    Client other(0), tank(5), alarm(6), secondTank(5);
    for (Client* c : {&other, &tank, &alarm, &secondTank, &tank}) views.addClient(c);
    JXMonitorState state;
    state.lbRowsValid = true;
    state.lbRows[0] = 0x1234;
    views.notifyClients(state);
    EXPECT_EQ(other.calls, 0);
    EXPECT_EQ(tank.calls, 1);
    EXPECT_EQ(tank.lastRow, 0x1234);
    EXPECT_EQ(alarm.calls, 1);
    EXPECT_EQ(secondTank.calls, 0);

    // An open view of the kind is activated, not opened twice; without one a window opens.
    ASSERT_TRUE(doc->runCommand(windowCommands[0]));
    EXPECT_EQ(tank.activations, 1);
    EXPECT_EQ(documents->framesOf(*doc).size(), 1u);
    views.removeClient(&alarm);
    ASSERT_TRUE(doc->runCommand(windowCommands[1]));
    EXPECT_EQ(alarm.activations, 0);
    ASSERT_TRUE(waitFor([&] { return documents->framesOf(*doc).size() == 2; }));
    EXPECT_EQ(documents->framesOf(*doc).back()->viewType(), 6);
    views.notifyClients(state);
    EXPECT_EQ(alarm.calls, 1);  // a client that left hears nothing more
    for (Client* c : {&other, &tank, &secondTank}) views.removeClient(c);

    // "1 Hour": the hour before the end of the range, remembered as the selection.
    CZynModelInterface* model = doc->getModel();
    ASSERT_DOUBLE_EQ(model->getSelectTo(), kDay + 1);
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::Interval1Hour));
    EXPECT_DOUBLE_EQ(model->getSelectFrom(), kDay + 1 - 1.0 / 24.0);
    EXPECT_DOUBLE_EQ(model->getSelectTo(), kDay + 1);
    EXPECT_DOUBLE_EQ(iniStore()->getParam("selectdatafrom").getAsDouble(), kDay + 1 - 1.0 / 24.0);
}

}  // namespace
