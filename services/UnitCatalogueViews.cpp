#include "services/UnitCatalogueViews.h"

#include <string>

namespace units {

namespace {

std::vector<const char*> veqtalColumns() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> c = {"DateTime"};
        for (int i = 1; i <= 10; ++i) c.push_back("comment" + std::to_string(i));
        for (const char* n : {"probe_gvalue", "probe_init1_conc", "probe_init1_trans", "probe_init1_genty",
                              "probe_init2_conc", "probe_init2_trans"}) {
            c.push_back(n);
        }
        for (int i = 1; i <= 2; ++i) {
            for (const char* q : {"algaevolume", "conc", "trans", "genty"}) {
                c.push_back("std_init" + std::to_string(i) + "_" + q);
            }
        }
        for (int i = 1; i <= 2; ++i) {
            for (const char* q : {"conc", "genty", "incub"}) c.push_back("std_ctr" + std::to_string(i) + "_" + q);
        }
        c.push_back("std_ctrresult_genty_average");
        c.push_back("std_ctrresult_genty_diff");
        const char* const quantities[] = {"conc", "genty", "trans", "inhib", "incub"};
        auto series = [&](const std::string& prefix, bool gvalue) {
            for (int j = 0; j <= 1; ++j) {
                for (const char* q : quantities) c.push_back(prefix + "_" + std::to_string(j) + "_" + q);
            }
            c.push_back(prefix + "result_inhib_average");
            c.push_back(prefix + "result_genty_diff");
            if (gvalue) c.push_back(prefix + "result_gvalue");
        };
        series("std_ref1", false);
        series("std_ref2", false);
        for (int d : {1, 2, 3, 4, 6, 8, 12, 16, 24}) series("probe_verd" + std::to_string(d), true);
        return c;
    }();
    std::vector<const char*> out;
    for (const std::string& n : names) out.push_back(n.c_str());
    return out;
}

}  // namespace

const std::vector<TableView>& defaultListViews() {
    static const std::vector<TableView> views = {
        {"wd", 40042, {"DateTime", "conc0", "conctotal", "turb", "longitude", "latitude"}},
        {"wd", 40044, {"DateTime", "cellcount0", "cellcounttotal", "turb", "longitude", "latitude"}},
        {"gw", 40042, {"DateTime", "conc0", "conc1", "conc2", "conctotal", "reflect", "longitude", "latitude"}},
        {"gw", 40044,
         {"DateTime", "cellcount0", "cellcount1", "cellcount2", "cellcounttotal", "reflect", "longitude", "latitude"}},
        {"kv", 40042,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc7", "conctotal", "trans", "depth", "sampletemp"}},
        {"kv", 40044,
         {"DateTime", "trans", "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2", "cellcount3",
          "cellcount7", "cellcounttotal"}},
        {"hdr", 40042,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc4", "conc10", "conc11", "conctotal", "depth",
          "sampletemp"}},
        {"hdr", 40044,
         {"DateTime", "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2", "cellcount3", "cellcount4",
          "cellcount10", "cellcount11", "cellcounttotal"}},
        {"mnd", 40042,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc7_f", "gentyaverage",
          "transaverage", "trans2", "trans3", "trans4", "trans6", "trans7"}},
        {"nqu", 40042,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc10_f",
          "conc11_f", "gentyaverage", "transaverage", "trans0", "trans1", "trans2", "trans3", "trans4", "trans5",
          "trans6", "trans7"}},
        {"yxo", 40042,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc7_f", "gentyaverage",
          "transaverage", "trans2", "trans3", "trans4", "trans6", "trans7", "comment0"}},
        {"yxo", 40214,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc7_f", "gentyaverage",
          "transaverage"}},
        {"wz", 40042,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc10_f",
          "conc11_f", "gentyaverage", "transaverage", "trans0", "trans1", "trans2", "trans3", "trans4", "trans5",
          "trans6", "trans7", "comment0"}},
        {"wz", 40214,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc10_f",
          "conc11_f", "gentyaverage", "transaverage"}},
        {"brund", 40042,
         {"DateTime", "datetime_shutter", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f",
          "conc4_f", "conc10_f", "conc11_f", "gentyaverage", "transaverage", "trans0", "trans1", "trans2", "trans3",
          "trans4", "trans5", "trans6", "trans7", "comment0"}},
        {"brund", 40214,
         {"DateTime", "datetime_shutter", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f",
          "conc4_f", "conc10_f", "conc11_f", "gentyaverage", "transaverage"}},
        {"jx", 40042,
         {"DateTime", "comment0", "activity", "specificactivity", "toprowcoverage", "toxalarm", "hardwarestat",
          "temperature", "flowrate", "heating", "heatingintegral", "flowalarm", "dooralarm", "levelalarm",
          "feeding"}},
        {"vq", 40042, veqtalColumns()},
    };
    return views;
}

const std::vector<TableView>& defaultExportViews() {
    static const std::vector<TableView> views = {
        {"wd", 40051,
         {"DateTime", "conc0", "conctotal", "cellcount0", "cellcounttotal", "turb", "depth", "longitude", "latitude"}},
        {"wd", 40052, {"DateTime", "conc0", "conctotal", "turb", "depth", "longitude", "latitude"}},
        {"wd", 40053, {"DateTime", "cellcount0", "cellcounttotal", "turb", "depth", "longitude", "latitude"}},
        {"gw", 40051,
         {"DateTime", "conc0", "conc1", "conc2", "conctotal", "cellcount0", "cellcount1", "cellcount2",
          "cellcounttotal", "reflect", "longitude", "latitude"}},
        {"kv", 40051,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc4", "conc5", "conc6", "conc7", "conctotal", "trans",
          "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2", "cellcount3", "cellcount4", "cellcount5",
          "cellcount6", "cellcount7", "cellcounttotal", "led0", "led2", "led3", "led4", "led5", "led6", "led7",
          "pressure", "templed", "tempsens"}},
        {"hdr", 40051,
         {"DateTime", "conc0", "conc1", "conc2", "conc3", "conc4", "conc5", "conc6", "conc7", "conc8", "conc9",
          "conc10", "conc11", "conctotal", "depth", "sampletemp", "cellcount0", "cellcount1", "cellcount2",
          "cellcount3", "cellcount4", "cellcount5", "cellcount6", "cellcount7", "cellcount8", "cellcount9",
          "cellcount10", "cellcount11", "cellcounttotal", "led0_det0", "led2_det0", "led3_det0", "led4_det0",
          "led5_det0", "led6_det0", "led7_det0", "led0_det1", "led2_det1", "led3_det1", "led4_det1", "led5_det1",
          "led6_det1", "led7_det1", "pressure", "templed", "tempsens"}},
        {"mnd", 40051,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f"}},
        {"nqu", 40051,
         {"DateTime", "comment0", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f", "conc8_f", "conc9_f", "conc10_f", "conc11_f"}},
        {"yxo", 40051,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f", "comment0"}},
        {"yxo", 40231,
         {"DateTime", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f", "conc6_f", "conc7_f",
          "conctotal", "genty0", "genty1", "genty2", "genty3", "genty4", "genty5", "genty6", "genty7",
          "gentyaverage", "trans2", "trans3", "trans4", "trans6", "trans7", "hardwareerror", "sampletemp",
          "alarmtotal", "comment0"}},
        {"wz", 40051,
         {"DateTime", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f", "conc4_f", "conc5_f",
          "conc6_f", "conc7_f", "conc8_f", "conc9_f", "conc10_f", "conc11_f", "comment0"}},
        {"brund", 40051,
         {"DateTime", "datetime_shutter", "channel", "conctotal", "conc0_f", "conc1_f", "conc2_f", "conc3_f",
          "conc4_f", "conc5_f", "conc6_f", "conc7_f", "conc8_f", "conc9_f", "conc10_f", "conc11_f", "comment0"}},
        {"jx", 40051,
         {"DateTime", "activity", "specificactivity", "toprowcoverage", "row0", "row1", "row2", "row3", "row4", "row5",
          "row6", "row7", "temperature", "flowrate", "heating", "heatingintegral", "toxalarm", "hardwarestat",
          "flowalarm", "dooralarm", "levelalarm", "feeding", "comment0"}},
    };
    return views;
}

const std::vector<GraphView>& defaultGraphViews() {
    static const std::vector<GraphView> views = [] {
    const std::vector<Curve> concWd = {{"conc0", 0x00FF00}, {"conctotal", 0x00FFFF}};
    const std::vector<Curve> cellWd = {{"cellcount0", 0x00FF00}, {"cellcounttotal", 0x00FFFF}};
    const std::vector<Curve> turb = {{"turb", 0xC0C0C0}};
    const std::vector<Curve> concKv = {{"conc0", 0x00FF00}, {"conc1", 0x00FFFF}, {"conc2", 0xFF8040},
                                       {"conc3", 0xFF00FF}, {"conc7", 0xFFFF00}, {"conctotal", 0xFFFFFF}};
    const std::vector<Curve> cellKv = {{"cellcount0", 0x00FF00}, {"cellcount1", 0x00FFFF}, {"cellcount2", 0xFFFF00},
                                       {"cellcount3", 0xFF00FF}, {"cellcount7", 0xFF0000}, {"cellcounttotal", 0xFFFFFF}};
    const std::vector<Curve> trans = {{"trans", 0xC0C0C0}};
    const std::vector<Curve> concHdr = {{"conc0", 0x00FF00},  {"conc1", 0x00FFFF},  {"conc2", 0xFF8040},
                                        {"conc3", 0x808000},  {"conc4", 0xFF80C0},  {"conc10", 0x0000FF},
                                        {"conc11", 0xFFFF00}, {"conctotal", 0x808080}};
    const std::vector<Curve> cellHdr = {{"cellcount0", 0x00FF00},  {"cellcount1", 0x00FFFF},
                                        {"cellcount2", 0xFFFF00},  {"cellcount3", 0xFF00FF},
                                        {"cellcount4", 0x0000FF},  {"cellcount10", 0x008000},
                                        {"cellcount11", 0xFF0000}, {"cellcounttotal", 0xFFFFFF}};
    const std::vector<Curve> concEight = {{"conc0_f", 0x00FF00}, {"conc1_f", 0x00FFFF}, {"conc2_f", 0xFF8040},
                                          {"conc3_f", 0xFF00FF}, {"conc7_f", 0xFFFF00}, {"conctotal", 0xC0C0C0}};
    const std::vector<Curve> concTwelve = {{"conc0_f", 0x00FF00},  {"conc1_f", 0x00FFFF},  {"conc2_f", 0xFF8040},
                                           {"conc3_f", 0x808000},  {"conc4_f", 0xFF80C0},  {"conc10_f", 0x0000FF},
                                           {"conc11_f", 0xFFFF00}, {"conctotal", 0x808080}};
    const std::vector<Curve> gentyFour = {{"genty0", 0x00FF00}, {"genty1", 0x00FFFF}, {"genty2", 0xFFFF00},
                                          {"genty3", 0xFF00FF}, {"gentyaverage", 0xC0C0C0}};
    const std::vector<Curve> gentyFive = {{"genty0", 0x00FF00}, {"genty1", 0x00FFFF}, {"genty2", 0xFFFF00},
                                          {"genty3", 0xFF00FF}, {"genty4", 0x0000FF}, {"gentyaverage", 0xC0C0C0}};
    const std::vector<Curve> transFive = {{"trans2", 0x008040}, {"trans3", 0x80FF80}, {"trans4", 0xFF0000},
                                          {"trans6", 0xFFFF00}, {"trans7", 0x0000FF}, {"transaverage", 0xFFFFFF}};
    const std::vector<Curve> transEight = {{"trans0", 0xFF00FF}, {"trans1", 0x800000}, {"trans2", 0x008040},
                                           {"trans3", 0x80FF80}, {"trans4", 0xFF0000}, {"trans5", 0xFFFF00},
                                           {"trans6", 0x008000}, {"trans7", 0x0000FF}, {"transaverage", 0xFFFFFF}};
    const std::vector<std::pair<double, int>> toxAlarm = {{0, 0x00FF00}, {1, 0xFFFF00}, {2, 0xFF1F1F}};
    const std::vector<std::pair<double, int>> flowAlarm = {{0, 0x00FF00}, {1, 0xFF1F1F}};

    return std::vector<GraphView>{
        {"wd", 40045, GraphForm::T, concWd, 40054, 0x000000, false},
        {"wd", 40046, GraphForm::T, cellWd, 40055, 0x000000, false},
        {"wd", 40047, GraphForm::T, turb, 40056, 0x000000, false},
        {"wd", 40048, GraphForm::D, concWd, 40057, 0x000000, false},
        {"wd", 40049, GraphForm::D, cellWd, 40058, 0x000000, false},
        {"wd", 40050, GraphForm::D, turb, 40059, 0x000000, false},
        {"gw", 40045, GraphForm::T,
         {{"conc0", 0x00FF00}, {"conc1", 0x00FFFF}, {"conc2", 0xFF8040}, {"conctotal", 0xFF00FF}}, 40054, 0x000000,
         false},
        {"gw", 40046, GraphForm::T,
         {{"cellcount0", 0x00FF00}, {"cellcount1", 0x00FFFF}, {"cellcount2", 0xFF8040}, {"cellcounttotal", 0xFF00FF}},
         40055, 0x000000, false},
        {"kv", 40045, GraphForm::T, concKv, 40054, 0x000000, false},
        {"kv", 40046, GraphForm::T, cellKv, 40055, 0x000000, false},
        {"kv", 40136, GraphForm::T, trans, 40138, 0x000000, false},
        {"kv", 40048, GraphForm::D, concKv, 40057, 0x000000, false},
        {"kv", 40049, GraphForm::D, cellKv, 40058, 0x000000, false},
        {"kv", 40137, GraphForm::D, trans, 40139, 0x000000, false},
        {"hdr", 40045, GraphForm::T, concHdr, 40054, 0xFFFFFF, false},
        {"hdr", 40046, GraphForm::T, cellHdr, 40055, 0x000000, false},
        {"hdr", 40048, GraphForm::D, concHdr, 40057, 0xFFFFFF, false},
        {"hdr", 40049, GraphForm::D, cellHdr, 40058, 0x000000, false},
        {"mnd", 40045, GraphForm::T, concEight, 40054, 0x000000, false},
        {"mnd", 40153, GraphForm::T, gentyFour, 40163, 0x000000, false},
        {"nqu", 40045, GraphForm::T, concTwelve, 40054, 0xFFFFFF, false},
        {"nqu", 40153, GraphForm::T, gentyFive, 40163, 0x000000, false},
        {"yxo", 40045, GraphForm::T, concEight, 40054, 0x000000, true},
        {"yxo", 40153, GraphForm::T, gentyFour, 40164, 0x000000, true},
        {"yxo", 40136, GraphForm::T, transFive, 40138, 0x000000, true},
        {"wz", 40045, GraphForm::T, concTwelve, 40054, 0xFFFFFF, true},
        {"wz", 40153, GraphForm::T, gentyFive, 40164, 0x000000, true},
        {"wz", 40136, GraphForm::T, transEight, 40138, 0x000000, true},
        {"brund", 40045, GraphForm::T, concTwelve, 40054, 0xFFFFFF, true},
        {"brund", 40153, GraphForm::T, gentyFive, 40164, 0x000000, true},
        {"brund", 40136, GraphForm::T, transEight, 40138, 0x000000, true},
        {"jx", 40219, GraphForm::T, {{"activity", 0x00FF00}}, 40221, 0xFFFFFF, false, "toxalarm", toxAlarm, "alarmminact",
         0xFF0000},
        {"jx", 40220, GraphForm::T, {{"specificactivity", 0x0000FF}}, 40222, 0xFFFFFF, false, "toxalarm", toxAlarm,
         "alarmmaxspecact", 0xFF0000},
        {"jx", 40223, GraphForm::T0, {{"flowrate", 0x008000}}, 40225, 0xFFFFFF, false, "flowalarm", flowAlarm,
         "alarmreqflowrate", 0xFF0000},
        {"jx", 40224, GraphForm::T, {{"temperature", 0x0000FF}}, 40226, 0xFFFFFF, false, nullptr, {}, "heatingrequired",
         0xFE7A06},
    };
    }();
    return views;
}

}  // namespace units
