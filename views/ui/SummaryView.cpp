/*
 * Fills a tree with the device types and units of the document's model and turns a right click on
 * a unit into document commands. onUpdate builds the wanted texts first, compares them with the
 * tree and replaces the items only when something differs. The context menu path is reportUnit,
 * then fillContextMenu, then the chosen command. The commands carry only an id, so the unit has to
 * be reported to the document before one of them runs.
 */
#include "views/ui/SummaryView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <utility>
#include <vector>

#include "DBCommon/DataTable.h"
#include "model/ZynModelInterface.h"
#include "platform/Document.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "views/DayTime.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The period commands of the unit's context menu.
constexpr platform::CommandId kPeriodCommands[] = {33250, 33251, 33252, 33253, 33254};
constexpr platform::CommandId kParameterHistory = 33259;
constexpr platform::CommandId kUnitParameterHistory = 105;
constexpr int kBasicAccessLevel = 40000;

}  // namespace

// QTreeWidget is the first base and therefore complete when DocumentViewBase looks for its
// viewport. The false means that no view description name is taken.
CZyntharViewSummary::CZyntharViewSummary(CZynMFCDocInterface& document) : DocumentViewBase(*this, document, false) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    onUpdate(nullptr);
}

// Reverses the leaf text built in onUpdate: "U1    01/02/24 - 03/04/24" gives "U1".
std::string CZyntharViewSummary::unitOfItemText(const std::string& text) {
    std::size_t blank = text.find(' ');
    return blank == std::string::npos ? std::string() : text.substr(0, blank);
}

CZyntharViewSummary::UnitsByType CZyntharViewSummary::unitsByType(CZynModelInterface& model) {
    SQLiteDBConnection& c = *model.getConnection();
    // The stamp is taken before the tables are read, so a change during the reading cannot be
    // filed under a stamp newer than the data.
    const SQLiteDBConnection::ChangeStamp now = c.changeStamp({"T_Co_Unit", "T_Unit"});
    std::optional<UnitsByType> kept;
    // The callback copies the kept value out; if there is none, kept stays empty and the tables
    // are read below.
    m_units.read(c, now, [&](const std::optional<UnitsByType>& units) { kept = units; });
    if (kept) return *kept;
    UnitsByType read;
    std::unique_ptr<DataTable> typeTable = model.getDaObDeviceTypes(true);
    for (int t = 0; t < typeTable->getRowCount(); ++t) {
        std::vector<std::string> names;
        std::unique_ptr<DataTable> units =
            model.getDaObUnits(typeTable->getAsString(t, "Name_CO_Unit", std::string()), true, "");
        for (int u = 0; u < units->getRowCount(); ++u) names.push_back(units->getAsString(u, "Name_Unit", std::string()));
        read.emplace_back(typeTable->getAsString(t, "Text_CO_Unit", std::string()), std::move(names));
    }
    m_units.keep(c, now, [&](std::optional<UnitsByType>& units) { units = read; });
    return read;
}

void CZyntharViewSummary::onUpdate(const CViewUpdateHint*) {
    CZynModelInterface* model = document().getModel();
    if (!model) return;
    // The texts of the device types, each with the texts of its units.
    std::vector<std::pair<QString, QStringList>> types;
    if (model->getConnection()) {
        for (const auto& [typeText, names] : unitsByType(*model)) {
            QStringList leaves;
            for (const std::string& name : names) {
                // The blanks are added even when no dates follow, because unitOfItemText finds the
                // end of the name by the first blank.
                std::string text = name + "    ";
                const double oldest = model->getOldestMeasurementTime(name);
                // A unit without measurements shows no dates, and its newest time is not asked
                // for.
                if (!isNoMeasurement(oldest)) {
                    const double newest = model->getNewestMeasurementTime(name);
                    text += COleDateTimeSafe(oldest).format("%x") + " - " + COleDateTimeSafe(newest).format("%x");
                }
                leaves.push_back(qs(text));
            }
            types.emplace_back(qs(typeText), std::move(leaves));
        }
    }
    // A tree that shows these texts already stays (with its marked item); it is only unfolded.
    QTreeWidgetItem* root = topLevelItemCount() == 1 ? topLevelItem(0) : nullptr;
    // Without a single top item root is null and same is false, so the tree gets built. The loops
    // below stop at the first difference, and the child counts are compared before the texts are
    // indexed.
    bool same = root && root->text(0) == QStringLiteral("DB") && root->childCount() == static_cast<int>(types.size());
    for (int t = 0; same && t < root->childCount(); ++t) {
        const QTreeWidgetItem* typeItem = root->child(t);
        const auto& [typeText, leaves] = types[static_cast<std::size_t>(t)];
        same = typeItem->text(0) == typeText && typeItem->childCount() == leaves.size();
        for (int u = 0; same && u < typeItem->childCount(); ++u) {
            same = typeItem->child(u)->text(0) == leaves[u] && typeItem->child(u)->childCount() == 0;
        }
    }
    if (!same) {
        clear();
        root = new QTreeWidgetItem(this, QStringList(QStringLiteral("DB")));
        for (const auto& [typeText, leaves] : types) {
            auto* typeItem = new QTreeWidgetItem(root, QStringList(typeText));
            for (const QString& leaf : leaves) new QTreeWidgetItem(typeItem, QStringList(leaf));
        }
    }
    // root is valid here: either it matched or it was just created. Without a connection types is
    // empty and the tree is the bare "DB" item.
    for (int t = 0; t < root->childCount(); ++t) root->child(t)->setExpanded(true);
    root->setExpanded(true);
}

bool CZyntharViewSummary::reportUnit(QTreeWidgetItem* item) {
    if (!item || item->childCount() > 0) return false;
    const std::string text = item->text(0).left(78).toStdString();
    // A root without children passes the test above and is excluded by its text. A unit called DB
    // still gets through, since its leaf text has blanks after the name.
    if (text == "DB") return false;
    document().setSummaryUnit(unitOfItemText(text));
    return true;
}

void CZyntharViewSummary::fillContextMenu(QMenu& menu) {
    LanguageFormatterInterface* texts = ZynLanguageFormatter::getInstance();
    for (platform::CommandId id : kPeriodCommands) {
        // The menu text has the command id plus 100000 as its number, so 33250 takes text 133250.
        QAction* action = menu.addAction(qs(texts->getString(100000 + id, true)));
        action->setObjectName(QString::number(id));
        action->setStatusTip(qs(commandPrompt(id)));
        connect(action, &QAction::triggered, this, [this, id] { document().getDocument().runCommand(id); });
    }
    // The parameter history of the unit (the document's command 105), not at the basic level;
    // greyed while the document offers no parameter history.
    if (ZynAppControler::getInstance()->getAccessLevel() != kBasicAccessLevel) {
        QAction* history = menu.addAction(qs(texts->getString(100000 + kParameterHistory, true)));
        history->setObjectName(QString::number(kParameterHistory));
        history->setStatusTip(qs(commandPrompt(kParameterHistory)));
        history->setEnabled(document().getDocument().hasCommand(kUnitParameterHistory));
        connect(history, &QAction::triggered, this,
                [this] { document().getDocument().runCommand(kUnitParameterHistory); });
    }
}

void CZyntharViewSummary::contextMenuEvent(QContextMenuEvent* event) {
    // itemAt expects viewport coordinates, so the position is taken from the global one and does
    // not depend on which widget the event was addressed to.
    QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!reportUnit(item)) return;
    QMenu menu(this);
    fillContextMenu(menu);
    platform::forwardStatusTips(menu, *this);
    menu.exec(event->globalPos());
}
