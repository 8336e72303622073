/*
 * Edits the list of values and colours in an info-bar property and tracks which entry is selected.
 * getMapping hands out a copy, so each edit changes that copy and stores it with setMapping, while
 * the count and the checks for the buttons read the property afresh. Without a property the edits
 * do nothing.
 */
#include "views/InfoBarScheme.h"

#include <cmath>
#include <utility>

#include "views/ViewDescription.h"

std::vector<std::string> EditInfoBarModel::valueTexts() const {
    std::vector<std::string> out;
    if (!m_property) return out;
    for (const InfoBarEntry& e : m_property->getMapping()) {
        // floor rather than a plain cast, which would cut towards zero: -0.5 gives "-1" and 2.9
        // gives "2".
        out.push_back(std::to_string(static_cast<long long>(std::floor(e.value))));
    }
    return out;
}

std::uint32_t EditInfoBarModel::entryColour(int index) const {
    // An invalid index gives 0 as well, so the result alone does not tell it from a black entry.
    if (!m_property || index < 0 || index >= count()) return 0;
    return m_property->getMapping()[static_cast<std::size_t>(index)].colour;
}

int EditInfoBarModel::count() const {
    return m_property ? static_cast<int>(m_property->getMapping().size()) : 0;
}

void EditInfoBarModel::select(int index) { m_selection = index >= 0 && index < count() ? index : -1; }

bool EditInfoBarModel::canDelete() const { return m_property && count() > 0 && m_selection >= 0; }

bool EditInfoBarModel::canMoveUp() const { return m_property && count() > 1 && m_selection > 0; }

bool EditInfoBarModel::canMoveDown() const {
    return m_property && count() > 1 && m_selection >= 0 && m_selection + 1 != count();
}

int EditInfoBarModel::newEntry(int number) {
    if (!m_property) return -1;
    std::vector<InfoBarEntry> mapping = m_property->getMapping();
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        // Compares the full value, so an entry of 2.5 is no match for 2 although valueTexts shows
        // it as "2". A match keeps its colour and the property is not written.
        if (mapping[i].value == number) {
            m_selection = static_cast<int>(i);
            return m_selection;
        }
    }
    mapping.push_back({static_cast<double>(number), 0});
    m_property->setMapping(mapping);
    m_selection = static_cast<int>(mapping.size()) - 1;
    return m_selection;
}

void EditInfoBarModel::setColour(int index, std::uint32_t colour) {
    if (!m_property || index < 0 || index >= count()) return;
    std::vector<InfoBarEntry> mapping = m_property->getMapping();
    mapping[static_cast<std::size_t>(index)].colour = colour;
    m_property->setMapping(mapping);
}

void EditInfoBarModel::deleteEntry() {
    if (!canDelete()) return;
    std::vector<InfoBarEntry> mapping = m_property->getMapping();
    mapping.erase(mapping.begin() + m_selection);
    m_property->setMapping(mapping);
    // The selection moves to the entry before the deleted one. Deleting the first keeps index 0,
    // now the former second entry, and deleting the sole entry leaves -1.
    if (m_selection > 0) --m_selection;
    if (m_selection >= static_cast<int>(mapping.size())) m_selection = -1;
}

void EditInfoBarModel::moveUp() {
    if (!canMoveUp()) return;
    std::vector<InfoBarEntry> mapping = m_property->getMapping();
    std::swap(mapping[static_cast<std::size_t>(m_selection)], mapping[static_cast<std::size_t>(m_selection - 1)]);
    m_property->setMapping(mapping);
    // The selection follows the moved entry, so repeated calls carry it on to the top.
    --m_selection;
}

void EditInfoBarModel::moveDown() {
    if (!canMoveDown()) return;
    std::vector<InfoBarEntry> mapping = m_property->getMapping();
    std::swap(mapping[static_cast<std::size_t>(m_selection)], mapping[static_cast<std::size_t>(m_selection + 1)]);
    m_property->setMapping(mapping);
    ++m_selection;
}
