// The table export: one measurement as a line of text shaped by a "tableexport" view
// description (measured values, values of the parameter set the measurement used, fixed
// texts), copied to the clipboard; "KV correction" exports are also appended to a text file.

#include "document/DocumentTableExport.h"

#include <map>
#include <optional>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "document/DocumentText.h"
#include "document/DocumentHost.h"
#include "document/DocumentShell.h"
#include "model/ParameterManagerModelInterface.h"
#include "model/ZynModel.h"
#include "model/ZynParameterModel.h"
#include "model/ZynTableExportModel.h"
#include "platform/MessageBox.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "views/ViewDescriptor.h"
#include "views/ZynViewDef.h"

namespace {

constexpr std::uint32_t StrTextFilter = 33273;
constexpr std::uint32_t StrSaveTitle = 33274;
constexpr std::uint32_t StrFileNotOpened = 40039;
constexpr std::uint32_t StrInitialName = 33689;
constexpr std::uint32_t StrParametersNotRead = 90561;

// The values and descriptions of one parameter set of a unit, as the table export asks them.
class ParameterSetValues : public CParameterManagerModelInterface {
public:
    // False when the database cannot be connected or holds no such set.
    bool load(const std::string& database, const std::string& unitName, double setTime) {
        // The values are copied into m_values, so the lookups below need neither this model nor
        // its connection once load has returned.
        ZynParameterModel model;
        if (!model.connect(database) || !model.load(setTime, unitName)) return false;
        std::unique_ptr<DataTable> categories = model.getDaObCoParameterSetList();
        // A null table merely ends its loop: load still gives true, and the parameters it would
        // have listed count as unknown.
        for (int c = 0; categories && c < categories->getRowCount(); ++c) {
            const std::string category = categories->getAsString(c, "Name_Co_ParameterSet", "");
            // Every parameter, whatever its access level.
            std::unique_ptr<DataTable> values = model.getDaObParameterValueList(category, 0);
            for (int r = 0; values && r < values->getRowCount(); ++r) {
                const std::string name = values->getAsString(r, "Name_CO_ParameterValue", "");
                // A name met again, in this or a later category, is skipped, so the first one read
                // wins.
                if (m_values.count(name)) continue;
                Entry& e = m_values[name];
                e.value = values->getAsString(r, "Value", "");
                // The position in this list is the field number that getParameterDescription
                // takes: 0 is the external name, 1 the dimension, 8 the mapping list. A column
                // added or moved here also affects the size of Entry::fields, the loop bound, the
                // range check and the callers' numbers.
                const char* fields[] = {"Name_Extern_Co_ParameterValue", "Dimension", "AccessLevel_read",
                                        "AccessLevel_write", "Value_Type", "Plausi_List", "Text_TypeError",
                                        "Text_PlausiError", "Mapping_List"};
                for (int f = 0; f < 9; ++f) {
                    e.fields[f] = values->isNull(r, fields[f]) ? std::string() : values->getAsString(r, fields[f], "");
                }
            }
        }
        return true;
    }
    std::string getParameterDescription(const std::string& name, int field) override {
        auto it = m_values.find(name);
        // An unknown name and a field outside 0 to 8 both give an empty string; the test comes
        // before the array is indexed.
        return it == m_values.end() || field < 0 || field > 8 ? std::string() : it->second.fields[field];
    }
    std::string getParameterValue(const std::string& name) override {
        auto it = m_values.find(name);
        return it == m_values.end() ? std::string() : it->second.value;
    }

private:
    struct Entry {
        std::string value;
        std::string fields[9];
    };
    std::map<std::string, Entry> m_values;
};

CNLSHelperInterface* exportDates() {
    // Made on the first call and kept until the program ends, so the pointer handed out stays
    // valid for the views built later.
    static CWinNLSHelper helper;
    return &helper;
}

}  // namespace

DocumentTableExport::DocumentTableExport(DocumentHost& host) : m_host(host) {}

std::vector<std::string> DocumentTableExport::tableExportNames() {
    CZynModel* model = m_host.model();
    if (!model) return {};
    ZynViewDescriptor* descriptor = programViewDescriptor();
    if (!descriptor) return {};
    std::vector<std::string> names = descriptor->getViews(model->getUnitTypeOfUnit(""), "tableexport");
    // Names past the last slot are dropped: of 23 found, the first 20 stay.
    if (names.size() > kTableExportSlots) names.resize(kTableExportSlots);
    return names;
}

std::optional<std::string> DocumentTableExport::buildTableExport(const std::string& descriptionName, double time) {
    CZynModel* model = m_host.model();
    if (!model) return std::nullopt;
    ParameterSetValues parameters;
    // Two times are in play: `time` names the measurement, and the model turns it into the time of
    // the parameter set used for it.
    if (!parameters.load(model->getDBName(), model->getUnitName(), model->getParameterSetTimeUsed(time))) {
        return std::nullopt;
    }
    // The wrapper is given the address of `parameters`, and the view that of the wrapper. Locals
    // are destroyed in reverse order, so declaring them in this sequence keeps each one alive
    // longer than the object that was handed its address.
    CZynTableExportModel wrapper(&parameters, model, time);
    CZynViewDef view(&wrapper, exportDates(), CZynViewDef::Direct{});
    view.setViewDescription("tableexport", descriptionName);
    return wrapper.getAsciiExport(&view, false, 7);
}

void DocumentTableExport::copyTableExportToClipboard(const std::string& descriptionName, double time) {
    CZynModel* model = m_host.model();
    if (!model || time < 0.0) return;
    std::optional<std::string> built;
    // A YXOLiteException leaves `built` empty, just as an unreadable parameter set does, so both
    // end in the one message below. An empty database name returns from inside the block without a
    // message.
    try {
        if (model->getDBName().empty()) return;
        built = buildTableExport(descriptionName, time);
        if (!built) {
            ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::copyTableExportToClipboard",
                    "Parametersatz nicht lesbar: " + model->getUnitName());
        }
    } catch (const YXOLiteException& e) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::copyTableExportToClipboard", std::string("Export fehlgeschlagen: ") + e.what());
    }
    if (!built) {
        // The clipboard keeps what it holds.
        platform::showMessage(doctext::text(StrParametersNotRead), platform::MessageIcon::Warning);
        return;
    }
    const std::string& text = *built;
    (void)copyToClipboard(m_host.dialogs(), text);
    // 13 is the length of "KV correction", so this tests a prefix: "KV correction 2" matches too.
    // A "--" anywhere in the text keeps the line out of the file, though it has already gone to
    // the clipboard. The clipboard's result is ignored, so the file is still offered when that
    // copy failed.
    if (descriptionName.compare(0, 13, "KV correction") == 0 && text.find("--") == std::string::npos) {
        saveTextToFile(text);
    }
}

void DocumentTableExport::saveTextToFile(const std::string& text) {
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!dialogs) return;
    // The last argument turns off the dialog's overwrite question, since the text is added to an
    // existing file and does not replace it.
    const std::string path = dialogs->chooseFileToWrite(doctext::text(StrSaveTitle), doctext::text(StrTextFilter), "txt",
                                                        doctext::text(StrInitialName), false);
    if (path.empty()) return;
    if (!appendBinaryFile(path, text + "\r\n")) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::saveTextToFile", "Datei konnte nicht geschrieben werden: " + path);
        platform::showMessage(doctext::text(StrFileNotOpened), platform::MessageIcon::Error);
    }
}
