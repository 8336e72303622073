/*
 * Drives a CZynKavrelscopeDevice first with a partner that just records what reaches it, then with
 * a simulated probe and a KvfDeviceDialogue. The device holds a connection handle and its execute
 * overloads lend that handle to the importer or exporter passed in, whose answer becomes the
 * result. Without a handle or a partner they return false; the overload for one result line needs
 * the partner only. In the second test the order of the calls matters, because the export sends
 * what the parameter import has left behind.
 */
#include <gtest/gtest.h>

#include "comm/DemoSupport.h"

#include "comm/KVDemoConnectionFactory.h"
#include "devices/kit/ImportDevice.h"
#include "devices/kit/KvfDeviceDialogue.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"
#include "support/FastTiming.h"

namespace {

// Records the calls that reach it.
class Partner : public CImporterInterface, public CExporterInterface {
public:
    bool importParamsViaConnection(CConnectionInterface* c) override { return note("params", c); }
    bool importDataViaConnection(CConnectionInterface* c, double t) override {
        time = t;
        return note("data", c);
    }
    bool addDataLine(const std::string& l, double t, const KommentarListe*) override {
        line = l;
        time = t;
        return note("line", nullptr);
    }
    bool exportParamsViaConnection(CConnectionInterface* c, ParameterModelInterface*) override { return note("export", c); }

    // Returns the preset `answer`, so a test can choose success or failure beforehand and see
    // whether the device hands it on. The handle is overwritten by each call, with null for a
    // result line.
    bool note(const char* what, CConnectionInterface* c) {
        calls.push_back(what);
        handle = c;
        return answer;
    }
    std::vector<std::string> calls;
    CConnectionInterface* handle = nullptr;
    std::string line;
    double time = 0;
    bool answer = true;
};

}  // namespace

TEST(ZynKavrelscopeDeviceTest, OperationsNeedAHandleAndAPartnerExceptTheResultLine) {
    CZynKavrelscopeDevice device;
    Partner partner;
    // The cast only yields a non-null address to compare; the partner stores the pointer without
    // following it, so no connection has to exist.
    auto* handle = reinterpret_cast<CConnectionInterface*>(&partner);  // never used by the object
    struct Step {
        const char* what;
        std::function<bool()> run;
    };
    const Step steps[] = {
        {"params", [&] { return device.execute(static_cast<CImporterInterface*>(&partner)); }},
        {"data", [&] { return device.execute(static_cast<CImporterInterface*>(&partner), 45000.5); }},
        {"export", [&] { return device.execute(static_cast<CExporterInterface*>(&partner), nullptr); }},
    };
    for (const Step& s : steps) {
        // The step before has left two entries, one for each call made with a handle, which would
        // spoil the exact comparison below.
        partner.calls.clear();
        EXPECT_FALSE(s.run()) << s.what;  // no handle
        EXPECT_TRUE(partner.calls.empty()) << s.what;
        device.setHandle(handle);
        EXPECT_TRUE(s.run()) << s.what;
        EXPECT_EQ(partner.calls, std::vector<std::string>{s.what});
        EXPECT_EQ(partner.handle, handle);
        partner.answer = false;
        EXPECT_FALSE(s.run()) << s.what;  // the partner's answer is the result
        partner.answer = true;
        // The device is shared by the steps, so the handle has to go before the next one begins
        // with its check without a handle.
        device.clearHandle();
        EXPECT_FALSE(s.run()) << s.what;
    }
    // Only the data step sets the time, so its 45000.5 is still there after the export step.
    EXPECT_EQ(partner.time, 45000.5);
    EXPECT_FALSE(device.execute(static_cast<CImporterInterface*>(nullptr)));
    EXPECT_FALSE(device.execute(static_cast<CExporterInterface*>(nullptr), nullptr));

    // The result line goes to the importer also without a handle.
    partner.calls.clear();
    EXPECT_TRUE(device.execute(&partner, "555 C1 45000", 45001.0, nullptr));
    EXPECT_EQ(partner.calls, std::vector<std::string>{"line"});
    EXPECT_EQ(partner.line, "555 C1 45000");
    EXPECT_FALSE(device.execute(nullptr, "555", 0, nullptr));
}

TEST(ZynKavrelscopeDeviceTest, LendsTheSimulatedProbeToTheImporter) {
    // The flag lives in a singleton and outlasts a test, so it is set here instead of being taken
    // for granted.
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    auto demo = testsupport::makeKVDemo(testsupport::hastyTick);
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    CZynKavrelscopeDevice device;
    device.setHandle(demo.get());
    KvfDeviceDialogue importer;
    importer.memory().probeSchema = paramConfigText("kv");
    importer.link().timeouts().transferPause = &testsupport::fasterPause<10>;
    ASSERT_TRUE(device.execute(static_cast<CImporterInterface*>(&importer)));
    EXPECT_EQ(importer.image().headerText, "Version 2.27, Ser.Nr. 1709");
    // An empty memory is a success with zero records, not a failure.
    EXPECT_TRUE(device.execute(static_cast<CImporterInterface*>(&importer), -1.0));
    EXPECT_EQ(importer.image().recordCount(), 0);  // the simulated probe stores none
    // The parameter image read above becomes the text to export, so the import has to come first.
    importer.memory().paraDumpText = importer.memory().probeParameterImage;
    EXPECT_TRUE(device.execute(static_cast<CExporterInterface*>(&importer), nullptr)) << importer.lastFailure();
    EXPECT_TRUE(device.execute(&importer, "555 C1 45000.25 C2 1.5", 0, nullptr));
    // The data import left no records, so the single result line makes the count 1.
    EXPECT_EQ(importer.image().recordCount(), 1);
}
