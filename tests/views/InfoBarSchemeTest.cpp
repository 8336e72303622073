// The info bar's colour scheme: entries added, coloured, deleted and moved in the property.

#include "views/InfoBarScheme.h"

#include <gtest/gtest.h>

#include "views/ViewDescription.h"

namespace {

std::vector<double> values(const InfoBarProperty& p) {
    std::vector<double> out;
    for (const InfoBarEntry& e : p.getMapping()) out.push_back(e.value);
    return out;
}

struct Buttons {
    bool add, del, up, down;
    bool operator==(const Buttons&) const = default;
};
Buttons buttons(const EditInfoBarModel& m) { return {m.canAdd(), m.canDelete(), m.canMoveUp(), m.canMoveDown()}; }

TEST(InfoBarSchemeTest, EntriesAreAddedOnceColouredAndShownAsTheIntegerBelow) {
    InfoBarProperty p;
    p.setMapping({{2.7, 0x0000FF}, {-0.5, 0x00FF00}});
    EditInfoBarModel m(&p);
    EXPECT_EQ(m.valueTexts(), (std::vector<std::string>{"2", "-1"}));
    EXPECT_EQ(buttons(m), (Buttons{true, false, false, false}));

    // A new value goes to the end in black and is selected for its colour.
    EXPECT_EQ(m.newEntry(5), 2);
    EXPECT_EQ(values(p), (std::vector<double>{2.7, -0.5, 5}));
    EXPECT_EQ(m.entryColour(2), 0u);
    m.setColour(2, 0xFF0000);
    EXPECT_EQ(p.getMapping()[2].colour, 0xFF0000u);
    // A value already there is selected instead of added twice.
    EXPECT_EQ(m.newEntry(0), 3);  // 0 is not -0.5
    EXPECT_EQ(values(p).size(), 4u);
    p.setMapping({{1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(m.newEntry(2), 1);
    EXPECT_EQ(values(p), (std::vector<double>{1, 2, 3}));
}

TEST(InfoBarSchemeTest, MovingAndDeletingFollowTheSelectionAndTheButtonsFollowIt) {
    InfoBarProperty p;
    p.setMapping({{1, 1}, {2, 2}, {3, 3}});
    EditInfoBarModel m(&p);
    m.select(0);
    EXPECT_EQ(buttons(m), (Buttons{true, true, false, true}));  // Up disabled on the first
    m.moveDown();
    EXPECT_EQ(values(p), (std::vector<double>{2, 1, 3}));
    EXPECT_EQ(m.selection(), 1);
    m.moveDown();
    EXPECT_EQ(m.selection(), 2);
    EXPECT_EQ(buttons(m), (Buttons{true, true, true, false}));  // Down disabled on the last
    EXPECT_EQ(values(p), (std::vector<double>{2, 3, 1}));
    m.moveUp();
    EXPECT_EQ(values(p), (std::vector<double>{2, 1, 3}));
    m.deleteEntry();
    EXPECT_EQ(values(p), (std::vector<double>{2, 3}));
    EXPECT_EQ(m.selection(), 0);  // the previous entry
    m.deleteEntry();
    EXPECT_EQ(m.selection(), 0);  // the first deleted: stays at the first
    m.deleteEntry();
    EXPECT_TRUE(p.getMapping().empty());
    EXPECT_EQ(buttons(m), (Buttons{true, false, false, false}));

    // Without a property nothing can be edited.
    EditInfoBarModel none(nullptr);
    EXPECT_EQ(buttons(none), (Buttons{false, false, false, false}));
    EXPECT_EQ(none.newEntry(3), -1);
    EXPECT_TRUE(none.valueTexts().empty());
}

}  // namespace
