// A second program for the tests: starts on a database as the program does at its start (the
// default database made when missing, then the first import: the unit, the parameter set and a
// measurement), each of the two steps once told to go on its standard input. Several run at
// once on one new file.
//
// Arguments: database path, user data directory, unit name, measurement time.
// Exit code 0 when its import was stored, else the step that failed.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynDBHandler.h"
#include "model/ZynImportModel.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string path = argv[1];
    const std::string unit = argv[3];
    const double time = std::stod(argv[4]);
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
    setProgramDir(argv[2]);
    setUserDataDir(argv[2]);
    ZynParameterPool::getInstance(getUserDataDir() + "Qel++.ini")->setParam("appVersion", Variant(1.88));
    SQLiteDBFacade::getInstance()->setLanguage("English");

    // Each step begins when the test says so, in both programs at once.
    auto step = [](const char* reached) {
        std::printf("%s\n", reached);
        std::fflush(stdout);
        char go = 0;
        return ::read(0, &go, 1) == 1;
    };
    if (!step("ready")) return 3;
    ZynDBHandler* handler = ZynDBHandler::getInstance();
    if (!std::filesystem::exists(path)) (void)handler->createMissingDatabase(path);
    if (handler->checkDatabase(path) != DatabaseCheck::Ours) return 4;
    try {
        CZynImportModel m;
        if (!m.connect(path)) return 5;
        // The instrument's parameters as of its clock setting, the same in both programs: every
        // parameter of the unit type, as a parameter import writes them.
        NamedValueList parameters;
        auto names = SQLiteDBFacade::getInstance()->getEmptyDataTable();
        names->setSQL("select pvco.Name from T_Co_ParameterValue pvco, T_Co_ParameterSet psco, T_Co_Unit cou"
                      " where pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet and psco.ID_Co_Unit = cou.ID_Co_Unit"
                      " and cou.Name = 'kv'");
        names->setColCount(1);
        if (!names->load(m.getConnection())) return 5;
        for (int r = 0; r < names->getRowCount(); ++r) parameters.emplace_back(names->getAsString(r, 0), Variant(r));
        if (!step("opened")) return 3;
        if (!m.begin()) return 6;
        if (!m.ensureUnit("kv", unit)) return 7;
        ParamSet attributes;
        attributes.set("Name", Variant("Start"));
        attributes.set("IsOrig", Variant(1));
        if (m.addDataParaSet(unit, 45000.0, parameters, attributes, false) < 0) return 8;
        if (m.addMeasurement(unit, time, 999999.0, true) != 1) return 9;
        m.commit();
    } catch (const YXOLiteException& e) {
        std::printf("%s\n", e.what());
        return 10;
    }
    std::printf("done\n");
    return 0;
}
