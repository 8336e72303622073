#pragma once
// The summary view: a tree of the document's database with the root "DB", one node per
// device type that has data and one leaf per unit with the dates of its oldest and newest
// measurement. A right click on a unit offers its periods; the document loads them.

#include <QTreeWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;

#include "DBCommon/KeptWhileUnchanged.h"
#include "views/ui/ViewBase.h"

class CZyntharViewSummary : public QTreeWidget, public DocumentViewBase {
public:
    explicit CZyntharViewSummary(CZynMFCDocInterface& document);
    ~CZyntharViewSummary() override = default;

    int getViewType() override { return ViewKindSummary; }
    std::string getViewDescriptionName() override { return {}; }
    std::string getUnitType() override { return {}; }
    // Rebuilds the tree; hints do not matter.
    void onUpdate(const CViewUpdateHint* hint) override;

    // The unit of a leaf text: the text up to its first blank (empty without one).
    static std::string unitOfItemText(const std::string& text);
    // Reports the unit of a leaf to the document; false for the root and for a node with children.
    bool reportUnit(QTreeWidgetItem* item);
    // The entries of a unit's context menu: its periods and its parameter history.
    void fillContextMenu(QMenu& menu);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Each type with data: its text and the names of its units.
    using UnitsByType = std::vector<std::pair<std::string, std::vector<std::string>>>;
    UnitsByType unitsByType(CZynModelInterface& model);

    // Read again only when the file's units or types changed: a live line adds neither.
    KeptWhileUnchanged<std::optional<UnitsByType>> m_units;
};
