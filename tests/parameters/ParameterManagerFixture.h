#pragma once
// The parameter manager's model on a real database: unit "KV-1" with the original set S1 and the
// adapted set S2 (serial 4711, classes and LEDs), unit "KV-2" without sets.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/ModelTestSupport.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynImportModel.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterManagerModel.h"

namespace paramtest {

constexpr double S1 = 45000.25, S2 = 45001.5;

class Counter : public CParameterManagerClientInterface {
public:
    void update() override { ++count; }
    int count = 0;
};

class ParameterManagerModelTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        ASSERT_TRUE(m.ensureUnit("kv", "KV-2"));
        ParamSet orig;
        orig.set("IsOrig", Variant(1));
        orig.set("Name", Variant("Factory"));
        ParamSet adapted;
        adapted.set("IsOrig", Variant(0));
        const NamedValueList values = {{"serial", Variant("4711")},       {"wavelength_led0", Variant("470")},
                                       {"offset_led0", Variant("0.5")},    {"algaename0", Variant("Greens")},
                                       {"useforfit0", Variant("1")},      {"useforfit1", Variant("1")},
                                       {"useforfit2", Variant("1")},      {"useforfit3", Variant("1")},
                                       {"useforfit4", Variant("1")},      {"useforfit5", Variant("0")}};
        NamedValueList first = values;
        first[3].second = Variant("Diatoms");  // an import keeps a set equal to the unit's last one
        ASSERT_EQ(m.addDataParaSet("KV-1", S1, first, orig, false), S1);
        ASSERT_EQ(m.addDataParaSet("KV-1", S2, values, adapted, false), S2);
        (void)m.commit();
        ASSERT_TRUE(parameters.connect(path));
        model = std::make_unique<CParameterManagerModel>(&parameters, nullptr, nullptr, &factory);
        ASSERT_TRUE(model->setUnit("KV-1"));
        model->addClient(&counter);
    }
    std::string stored(double date, const std::string& name) {
        return scalar(path,
                      "select pv.Value from T_ParameterValue pv, T_ParameterSet ps, T_Co_ParameterValue pvco where"
                      " pv.ID_ParameterSet = ps.ID_ParameterSet and pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue"
                      " and ps.DateTime = ? and pvco.Name = ?",
                      {Variant(date), Variant(name)});
    }

    void setSerial(double date, const std::string& serial) { setValue(date, "serial", serial); }
    // The templates of the unit type, on a connection of their own.
    CParameterManagerModel& openTemplates() {
        EXPECT_TRUE(templateParameters.connect(path));
        templateModel = std::make_unique<CParameterManagerModel>(&templateParameters);
        EXPECT_TRUE(templateModel->setUnit("kv"));
        return *templateModel;
    }
    // Sets made in one second share their date: one of them is moved to another.
    double moveSet(double date, double to) {
        auto c = open(path);
        EXPECT_EQ(c->execBound("update T_ParameterSet set DateTime = ? where DateTime = ?", {Variant(to), Variant(date)}), 0);
        c->close();
        return to;
    }
    // A value written as an instrument or an import would, past the checks.
    void setValue(double date, const std::string& name, const std::string& value) {
        auto c = open(path);
        ASSERT_EQ(c->execBound("update T_ParameterValue set Value = ? where ID_ParameterSet = (select ID_ParameterSet"
                               " from T_ParameterSet where DateTime = ?) and ID_Co_ParameterValue in (select"
                               " ID_Co_ParameterValue from T_Co_ParameterValue where Name = ?)",
                               {Variant(value), Variant(date), Variant(name)}),
                  0);
        c->close();
    }

    std::string path;
    ZynParameterModel parameters;
    CZynDBModelFactory factory;
    std::unique_ptr<CParameterManagerModel> model;
    ZynParameterModel templateParameters;
    std::unique_ptr<CParameterManagerModel> templateModel;
    Counter counter;
};

}  // namespace paramtest
