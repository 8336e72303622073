#include <gtest/gtest.h>

#include "import/KvfImportOptions.h"

namespace {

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
