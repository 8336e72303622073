/*
 * Runs the two complete dump operations against simulated instruments: runDeviceQuery fetches the
 * whole memory as dump text, and runDeviceParaDump writes such a text back. The tests follow a
 * dump through a file and onto a changed instrument, then check that damaged or unsuitable dumps
 * leave the target's memory as it was. The dump comes from one probe and goes to another, whose
 * recorded commands show how far the operation got before it stopped.
 */
#include <gtest/gtest.h>


#include "devices/kit/ImportDevice.h"
#include "devices/kit/KvfDeviceDialogue.h"
#include "import/ProbeInstrument.h"
#include "import/ProgressRecorder.h"
#include "import/ScriptedInstrument.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"
#include "services/AppControler.h"
#include "support/FastTiming.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// Holds the importer and a temporary folder, and wraps both operations so that a test needs just a
// connection. No schema is set here, because the operations bring their own settings.
class ParameterDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        auto& t = importer.link().timeouts();
        t.answerMs = 300;
        t.parameterMs = 300;
        t.optionalParameterMs = 200;
        t.transferPause = &testsupport::fasterPause<10>;
    }
    // Gives the dump text, or an empty string when the read fails; the reason is then in the
    // importer's lastFailure.
    std::string receive(CConnectionInterface& line) {
        CZynKavrelscopeDevice device;
        device.setHandle(&line);
        return importer.runDeviceQuery(&device, nullptr);
    }
    // The device only borrows the connection and lives for this one call, so the line must outlast
    // it.
    bool send(const std::string& dump, CConnectionInterface& line) {
        CZynKavrelscopeDevice device;
        device.setHandle(&line);
        ProgressRecorder progress;
        return importer.runDeviceParaDump(dump, &device, &progress);
    }

    KvfDeviceDialogue importer;
    TempDir dir;
};

}  // namespace

TEST_F(ParameterDumpTest, ADumpReceivedSavedAndLoadedGoesBackToTheInstrument) {
    ProbeInstrument probe;
    std::string dump = receive(*probe.connection);
    ASSERT_FALSE(dump.empty()) << importer.lastFailure();
    EXPECT_EQ(dump.substr(0, 9), "153 0000 ");
    EXPECT_TRUE(readParaDump(dump).data == probe.block(8192));  // the whole memory
    EXPECT_TRUE(importer.memory().probeSchema.empty());          // the operation's settings are given back
    EXPECT_EQ(importer.memory().transferType, 1);

    std::string error, loaded;
    ASSERT_TRUE(writeParaDumpFile(dir.file("kv.prm"), dump, &error)) << error;
    ASSERT_TRUE(readParaDumpFile(dir.file("kv.prm"), loaded, &error)) << error;
    EXPECT_TRUE(checkParaDumpForUnit(loaded, "kv").ok());

    // The instrument's parameters changed meanwhile; the dump restores them.
    ProbeInstrument changed;
    // Word 53 is bytes 106 and 107; 4321 is 0x10E1, stored as 16 and 225. If the dump did not
    // reach this word, the comparison of the memories below would fail.
    changed.setWord(53, 4321);
    CommandRecorder line(*changed.connection);
    ASSERT_TRUE(send(loaded, line)) << importer.lastFailure();
    EXPECT_TRUE(changed.memory == probe.memory);
    EXPECT_EQ(line.commands.back(), "000");
}

TEST_F(ParameterDumpTest, DamagedOrForeignDumpsAreRefusedBeforeAnythingIsWritten) {
    ProbeInstrument probe;
    const std::string good = receive(*probe.connection);
    ASSERT_FALSE(good.empty());
    std::string badLine = good;
    // Each dump line takes 83 characters with its line end, so this is character 30 of the sixth
    // line, index 445 of the text.
    badLine[83 * 5 + 30] = '#';
    std::string gap = good;
    // Removes exactly the eighth line; the lines around it stay intact, so only the break in their
    // sequence can reveal the loss.
    gap.erase(83 * 7, 83);
    // The temporary string lives until the end of this statement, long enough for the builder to
    // read its bytes.
    const std::string binary = CParaDumpBuilder().buildParaDump(1, std::string(16384, '\0').data(), 16384);
    struct Case {
        const char* what;
        std::string dump;
        // Faults in the text itself are found before the instrument is contacted. Whether a
        // well-formed dump suits the instrument shows only after asking it, so commands are sent
        // then, but no writes.
        bool anythingSent;
        int error;
    };
    const Case cases[] = {
        {"a bad line", badLine, false, KvfErrorUnknownFormat},
        {"a missing line", gap, false, KvfErrorUnknownFormat},
        {"not a dump", "hello", false, KvfErrorUnknownFormat},
        {"the memory of another family", binary, true, KvfErrorUnknownFormat},
        {"a shortened memory", CParaDumpBuilder().buildParaDump(0, probe.block(2000).data(), 2000), true,
         KvfErrorUnknownFormat},
    };
    for (const Case& c : cases) {
        ProbeInstrument target;
        const std::vector<unsigned char> before = target.memory;
        CommandRecorder line(*target.connection);
        EXPECT_FALSE(send(c.dump, line)) << c.what;
        EXPECT_EQ(importer.getError(), c.error) << c.what;
        EXPECT_EQ(!line.commands.empty(), c.anythingSent) << c.what;
        EXPECT_EQ(line.count("154 "), 0) << c.what;
        EXPECT_TRUE(target.memory == before) << c.what;
    }
}

TEST_F(ParameterDumpTest, WithoutADumpBuilderNothingIsWritten) {
    ProbeInstrument probe;
    const std::string dump = receive(*probe.connection);
    // Removed only now, after the dump was received, so that it affects the sending alone.
    importer.setDumpBuilder(nullptr);
    CommandRecorder line(*probe.connection);
    EXPECT_FALSE(send(dump, line));
    // The export gets as far as asking the instrument who it is, then stops without a single write
    // command.
    EXPECT_EQ(line.commands, (std::vector<std::string>{"000", "134 1", "134 9"}));
    // A read that fails gives no dump.
    ScriptedInstrument mute([](const std::string&, const Send&) {});
    EXPECT_EQ(receive(mute), "");
}
