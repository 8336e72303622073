#include <gtest/gtest.h>

#include "import/KvfImportOptions.h"
#include "services/Cp1252.h"

using cp1252::toUtf8;
using cp1252::fromUtf8;

namespace {

TEST(Cp1252, ConvertsEveryByteAndBack) {
    EXPECT_EQ(cp1252::toUtf8("\x80\x81\x8A\x9F\xA0\xB0\xFC\xFF"), "€\u0081Š\u0178\u00A0°üÿ");
    EXPECT_EQ(cp1252::toUtf8("plain"), "plain");
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(cp1252::fromUtf8(cp1252::toUtf8(all)), all);
}

TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(cp1252::fromUtf8("a\u4E2Db"), "a?b");
    EXPECT_EQ(cp1252::fromUtf8("x\xC3"), "x?");
    EXPECT_EQ(cp1252::fromUtf8("\xC0\xAF"), "?");      // overlong
    EXPECT_EQ(cp1252::fromUtf8("\xED\xA0\x80"), "?");  // surrogate
    EXPECT_EQ(cp1252::fromUtf8("€ß"), "\x80\xDF");
}

class RecordingClient : public CKVFFileImportOptionsClientInterface {
public:
    void updateFromModel() override { ++updates; }
    int updates = 0;
};

TEST(KvfImportOptions, ModelTellsItsClientOfChangesOnly) {
    CKVFFileImportOptionsModel model;
    EXPECT_EQ(model.getAirpressureMode(), CKVFFileImportOptionsModel::FromFile);
    EXPECT_EQ(model.getAirpressure(), 1000.0);
    model.setAirpressure(990.0);  // no client yet
    RecordingClient client;
    model.setClient(&client);
    EXPECT_EQ(client.updates, 1);
    model.setAirpressureMode(CKVFFileImportOptionsModel::Fixed);
    model.setAirpressureMode(CKVFFileImportOptionsModel::Fixed);
    model.setAirpressure(985.0);
    model.setAirpressure(985.0);
    EXPECT_EQ(client.updates, 3);
    EXPECT_EQ(model.getAirpressure(), 985.0);
    RecordingClient other;
    model.removeClient(&other);
    model.setAirpressure(980.0);
    EXPECT_EQ(client.updates, 4);
    model.removeClient(&client);
    model.setAirpressure(970.0);
    EXPECT_EQ(client.updates, 4);
}

}  // namespace
