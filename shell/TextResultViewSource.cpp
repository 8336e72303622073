#include "shell/TextResultViewSource.h"

#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "views/ZynViewDef.h"

TextResultColumns CTextResultViewSource::getTextResultColumns(const std::string& unitType, const std::string& viewName) {
    CZynModel model;
    model.setConnection(ZynDBHandler::getInstance()->getDefaultConnection());
    struct Release {
        CZynModel& model;
        ~Release() { model.setConnection(nullptr); }
    } release{model};
    model.setUnitType(unitType);
    // Fails when the unit has no view properties or none for "DateTime".
    model.getDataDesc("DateTime", 7, unitType);
    TextResultColumns columns;
    // Without a chosen view there are no columns; the separator and line end stay the defaults.
    if (viewName.empty()) return columns;
    CZynViewDef view(&model, m_nls);
    view.setViewDescription("asciiexport", viewName);
    ExportUnit unit = view.getExportUnit();
    columns.separator = unit.getSeparator();
    columns.eol = unit.getEol();
    columns.titles = model.getAsciiExport(&view, false, 0x31);
    columns.units = model.getAsciiExport(&view, false, 0x32);
    return columns;
}
