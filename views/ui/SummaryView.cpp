#include "views/ui/SummaryView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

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

CZyntharViewSummary::CZyntharViewSummary(CZynMFCDocInterface& document) : DocumentViewBase(*this, document, false) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    onUpdate(nullptr);
}

std::string CZyntharViewSummary::unitOfItemText(const std::string& text) {
    std::size_t blank = text.find(' ');
    return blank == std::string::npos ? std::string() : text.substr(0, blank);
}

void CZyntharViewSummary::onUpdate(const CViewUpdateHint*) {
    CZynModelInterface* model = document().getModel();
    if (!model) return;
    clear();
    auto* root = new QTreeWidgetItem(this, QStringList(QStringLiteral("DB")));
    if (model->getConnection()) {
        std::unique_ptr<DataTable> types = model->getDaObDeviceTypes(true);
        for (int t = 0; t < types->getRowCount(); ++t) {
            auto* typeItem = new QTreeWidgetItem(root, QStringList(qs(types->getAsString(t, "Text_CO_Unit", std::string()))));
            std::unique_ptr<DataTable> units =
                model->getDaObUnits(types->getAsString(t, "Name_CO_Unit", std::string()), true, "");
            for (int u = 0; u < units->getRowCount(); ++u) {
                const std::string name = units->getAsString(u, "Name_Unit", std::string());
                std::string text = name + "    ";
                const double oldest = model->getOldestMeasurementTime(name);
                if (!isNoMeasurement(oldest)) {
                    const double newest = model->getNewestMeasurementTime(name);
                    text += COleDateTimeSafe(oldest).format("%x") + " - " + COleDateTimeSafe(newest).format("%x");
                }
                new QTreeWidgetItem(typeItem, QStringList(qs(text)));
            }
            typeItem->setExpanded(true);
        }
    }
    root->setExpanded(true);
}

bool CZyntharViewSummary::reportUnit(QTreeWidgetItem* item) {
    if (!item || item->childCount() > 0) return false;
    const std::string text = item->text(0).left(78).toStdString();
    if (text == "DB") return false;
    document().setSummaryUnit(unitOfItemText(text));
    return true;
}

void CZyntharViewSummary::fillContextMenu(QMenu& menu) {
    LanguageFormatterInterface* texts = ZynLanguageFormatter::getInstance();
    for (platform::CommandId id : kPeriodCommands) {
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
    QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!reportUnit(item)) return;
    QMenu menu(this);
    fillContextMenu(menu);
    platform::forwardStatusTips(menu, *this);
    menu.exec(event->globalPos());
}
