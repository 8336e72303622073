/*
 * Puts Qt widgets over the page models of the view editor and runs them as a wizard, as a one-page
 * sheet or as the separate axis dialog. The models hold the state and the controls mirror it. For
 * most controls a Qt signal goes through PageWidget::act into the model, then refresh() copies the
 * model back into the controls and the changed callback lets EditViewSheetDialog update its title
 * and buttons. Because refresh() writes to the same controls that send signals, it blocks them
 * where a change would call the model again. Moving between pages and finishing are decided by
 * CEditViewSheet; the dialog only asks it and shows the result.
 */
#include "views/ui/ViewEditorDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "DBCommon/YXOLiteException.h"
#include "platform/MessageBox.h"
#include "services/TypedNumber.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"
#include "views/ui/InfoBarDialogs.h"

namespace vieweditorui {
namespace {

// Holds the one chooser shared by the whole process, created on first use. While it is empty,
// chooseColour opens the Qt colour dialog.
ColourChooser& chooserSlot() {
    static ColourChooser chooser;
    return chooser;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The axis properties' dialog template and the texts of the sheet's buttons.
constexpr std::uint32_t kAxis = 331;
constexpr std::uint32_t kStrOk = 90900;
constexpr std::uint32_t kStrCancel = 90901;
constexpr std::uint32_t kStrBack = 90906;
constexpr std::uint32_t kStrNext = 90907;
constexpr std::uint32_t kStrFinish = 90908;

// Colours are stored with red in the lowest byte, then green, then blue. 0xFF8040 therefore means
// red 64, green 128 and blue 255; higher bits are ignored. fromQColor packs them in the same order
// and drops the alpha value.
QColor toQColor(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
int fromQColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// Gives the control its numeric id as object name and returns it, so the call can wrap a new
// expression. AxisParameterDialog::accept finds its fields again by these names.
template <typename W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// Shows a list model in a list or combo box without telling the page.
void showList(QListWidget* box, const EditViewList& list) {
    // Clearing and refilling change the current row. Unblocked, those changes would reach the page
    // as if the user had made them and overwrite its selection.
    QSignalBlocker block(box);
    box->clear();
    for (const std::string& t : list.texts) box->addItem(qs(t));
    box->setCurrentRow(list.selection);
    // Scrolling comes after setCurrentRow, which may scroll by itself to show the selected row. A
    // top outside the rows is ignored: with 5 rows, only 0 to 4 have an effect.
    if (list.top >= 0 && list.top < box->count()) box->scrollToItem(box->item(list.top), QAbstractItemView::PositionAtTop);
    box->setEnabled(list.enabled);
    box->setVisible(list.visible);
}

void showList(QComboBox* box, const EditViewList& list) {
    QSignalBlocker block(box);
    box->clear();
    for (const std::string& t : list.texts) box->addItem(qs(t));
    // A combo box selects its first entry by itself while it is being filled, so the model's index
    // has to be set afterwards; -1 leaves it without a current entry.
    box->setCurrentIndex(list.selection);
    box->setEnabled(list.enabled);
    box->setVisible(list.visible);
}

void paintSwatch(QPushButton* button, int colour) {
    const QColor c = toQColor(colour);
    // The text colour follows the lightness of the swatch, so that it stays readable: black has
    // lightness 0 and gets white text, white has 255 and gets black text.
    button->setStyleSheet(QString("background-color: %1; color: %2;")
                              .arg(c.name(), c.lightness() < 128 ? "white" : "black"));
}

// 328 View Selection.
class StartWidget : public PageWidget {
public:
    StartWidget(EditViewStartDlg& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        auto* layout = new QVBoxLayout(this);
        auto* deviceRow = new QHBoxLayout;
        deviceRow->addWidget(new QLabel(dialogText(328, 1), this));
        m_devices = named(new QComboBox(this), 1035);
        deviceRow->addWidget(m_devices, 1);
        layout->addLayout(deviceRow);
        layout->addWidget(new QLabel(dialogText(328, 2), this));
        m_list = named(new QRadioButton(dialogText(328, 3), this), 1032);
        m_graph = named(new QRadioButton(dialogText(328, 4), this), 1033);
        m_ascii = named(new QRadioButton(dialogText(328, 5), this), 1036);
        auto* group = new QButtonGroup(this);
        for (QRadioButton* r : {m_list, m_graph, m_ascii}) {
            group->addButton(r);
            layout->addWidget(r);
        }
        m_views = named(new QListWidget(this), 1034);
        layout->addWidget(m_views, 1);
        m_delete = named(new QPushButton(this), 109);
        layout->addWidget(m_delete, 0, Qt::AlignLeft);
        // The inner lambda may capture the index by reference because act() runs it before
        // returning.
        connect(m_devices, &QComboBox::currentIndexChanged, this, [this](int i) { act([&] { m_p.OnSelchangeDevice(i); }); });
        // clicked is not emitted by setChecked, so only the user's choice reaches the model
        // through these three connections.
        connect(m_list, &QRadioButton::clicked, this, [this] { act([&] { m_p.OnBtListView(); }); });
        connect(m_graph, &QRadioButton::clicked, this, [this] { act([&] { m_p.OnBtGraphView(); }); });
        connect(m_ascii, &QRadioButton::clicked, this, [this] { act([&] { m_p.OnBtAsciiExport(); }); });
        connect(m_views, &QListWidget::currentRowChanged, this,
                [this](int i) { act([&] { m_p.OnSelchangeViewList(i); }); });
        connect(m_delete, &QPushButton::clicked, this, [this] { act([&] { m_p.OnBtDeleteView(); }); });
    }
    void refresh() override {
        showList(m_devices, m_p.devices);
        showList(m_views, m_p.views);
        // The model keeps the kind as a string, and a button is checked when its own string equals
        // it: "xy" checks the graph button. All three are enabled or disabled together.
        for (auto [radio, kind] : {std::pair{m_list, "list"}, {m_graph, "xy"}, {m_ascii, "asciiexport"}}) {
            QSignalBlocker block(radio);
            radio->setEnabled(m_p.kindsEnabled);
            radio->setAutoExclusive(false);
            radio->setChecked(m_p.checkedKind == kind);
            radio->setAutoExclusive(true);
        }
        m_delete->setText(qs(m_p.deleteText));
        m_delete->setEnabled(m_p.deleteEnabled);
    }

private:
    EditViewStartDlg& m_p;
    QComboBox* m_devices;
    QRadioButton *m_list, *m_graph, *m_ascii;
    QListWidget* m_views;
    QPushButton* m_delete;
};

// The two lists with their move buttons, shared by 332 and 347.
template <typename Page>
class FieldsWidget : public PageWidget {
public:
    FieldsWidget(Page& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        // The dialog id of the page is also the number of its text template, so the texts 1 to 7
        // must have the same meaning in both templates.
        const auto texts = static_cast<std::uint32_t>(p.dialogId());
        m_layout = new QVBoxLayout(this);
        m_group = named(new QGroupBox(this), 1129);
        auto* grid = new QGridLayout(m_group);
        grid->addWidget(new QLabel(dialogText(texts, 1), m_group), 0, 0);
        grid->addWidget(new QLabel(dialogText(texts, 2), m_group), 0, 2);
        m_available = named(new QListWidget(m_group), 1039);
        m_selected = named(new QListWidget(m_group), 1040);
        grid->addWidget(m_available, 1, 0);
        auto* buttons = new QVBoxLayout;
        m_add = named(new QPushButton(dialogText(texts, 3), m_group), 1044);
        m_remove = named(new QPushButton(dialogText(texts, 4), m_group), 1043);
        m_up = named(new QPushButton(dialogText(texts, 5), m_group), 1058);
        m_down = named(new QPushButton(dialogText(texts, 6), m_group), 1057);
        for (QPushButton* b : {m_add, m_remove, m_up, m_down}) buttons->addWidget(b);
        buttons->addStretch();
        grid->addLayout(buttons, 1, 1);
        grid->addWidget(m_selected, 1, 2);
        m_layout->addWidget(m_group, 1);
        auto* filterRow = new QHBoxLayout;
        m_filterLabel = named(new QLabel(dialogText(texts, 7), this), 2194);
        m_filter = named(new QComboBox(this), 2193);
        filterRow->addWidget(m_filterLabel);
        filterRow->addWidget(m_filter, 1);
        m_layout->addLayout(filterRow);
        // Selecting a row stores only the index and does not go through act(). The lists are
        // therefore not refilled while one of them is reporting its change, and they keep their
        // scroll position.
        connect(m_available, &QListWidget::currentRowChanged, this, [this](int i) {
            m_p.available.selection = i;
            refreshButtons();
        });
        connect(m_selected, &QListWidget::currentRowChanged, this, [this](int i) {
            m_p.selected.selection = i;
            refreshButtons();
        });
        // A move changes both lists in the model, so these buttons use act() to have them shown
        // again.
        connect(m_add, &QPushButton::clicked, this, [this] { act([&] { m_p.OnAdd(); }); });
        connect(m_remove, &QPushButton::clicked, this, [this] { act([&] { m_p.OnRemove(); }); });
        connect(m_up, &QPushButton::clicked, this, [this] { act([&] { m_p.OnUp(); }); });
        connect(m_down, &QPushButton::clicked, this, [this] { act([&] { m_p.OnDown(); }); });
        // The filter choice is only stored; the two lists are not redrawn by it.
        connect(m_filter, &QComboBox::currentIndexChanged, this, [this](int i) { m_p.dataFilter.list.selection = i; });
    }
    void refresh() override {
        showList(m_available, m_p.available);
        showList(m_selected, m_p.selected);
        showList(m_filter, m_p.dataFilter.list);
        // showList hides the combo box itself, but the label beside it has to follow separately.
        m_filterLabel->setVisible(m_p.dataFilter.list.visible);
        refreshButtons();
    }

protected:
    void refreshButtons() {
        m_add->setEnabled(m_p.addEnabled);
        m_remove->setEnabled(m_p.removeEnabled);
        m_up->setEnabled(m_p.upEnabled);
        m_down->setEnabled(m_p.downEnabled);
    }

    Page& m_p;
    QVBoxLayout* m_layout;
    QGroupBox* m_group;
    QListWidget *m_available, *m_selected;
    QPushButton *m_add, *m_remove, *m_up, *m_down;
    QLabel* m_filterLabel;
    QComboBox* m_filter;
};

// 332 Field Selection of list and export views.
class ListFieldsWidget : public FieldsWidget<SelectListDlg> {
public:
    ListFieldsWidget(SelectListDlg& p, QWidget* parent) : FieldsWidget(p, parent) {
        m_group->setTitle(dialogText(332, 8));
        m_note = named(new QLabel(dialogText(332, 9), this), 1833);
        m_layout->addWidget(m_note);
    }
    void refresh() override {
        FieldsWidget::refresh();
        m_note->setVisible(m_p.noteVisible);
    }

private:
    QLabel* m_note;
};

// 347 Field Selection of an XY axis.
class ColumnsWidget : public FieldsWidget<SelectColumnsDlg> {
public:
    ColumnsWidget(SelectColumnsDlg& p, QWidget* parent) : FieldsWidget(p, parent) {
        m_properties = named(new QPushButton(dialogText(347, 8), this), 1784);
        // Position 1 puts the button between the group, which is item 0, and the filter row, which
        // moves down to 2.
        m_layout->insertWidget(1, m_properties, 0, Qt::AlignLeft);
        auto* grid = new QGridLayout;
        m_limitLabel = named(new QLabel(dialogText(347, 9), this), 2324);
        m_limit = named(new QComboBox(this), 2325);
        m_infoLabel = named(new QLabel(dialogText(347, 10), this), 2326);
        m_info = named(new QComboBox(this), 2327);
        m_scheme = named(new QPushButton(dialogText(347, 11), this), 2328);
        grid->addWidget(m_limitLabel, 0, 0);
        grid->addWidget(m_limit, 0, 1);
        grid->addWidget(m_infoLabel, 1, 0);
        grid->addWidget(m_info, 1, 1);
        grid->addWidget(m_scheme, 1, 2);
        m_layout->addLayout(grid);
        connect(m_limit, &QComboBox::currentIndexChanged, this, [this](int i) { act([&] { m_p.OnSelchangeLimit(i); }); });
        connect(m_info, &QComboBox::currentIndexChanged, this,
                [this](int i) { act([&] { m_p.OnSelchangeInfoBar(i); }); });
        connect(m_scheme, &QPushButton::clicked, this, [this] {
            act([&] {
                // The dialog edits a copy, which goes back to the page only on acceptance.
                // Cancelling thus leaves the stored scheme as it was, although act() refreshes the
                // page either way.
                InfoBarProperty copy = m_p.infoBarCopy();
                EditInfoBar dialog(this, &copy);
                if (dialog.exec() == QDialog::Accepted) m_p.storeInfoBar(copy);
            });
        });
        connect(m_properties, &QPushButton::clicked, this, [this] {
            // Without a description there is nothing an axis could be read from, so the click has
            // no effect.
            if (!m_p.description()) return;
            act([&] {
                // The lock state must be known before the axis model is made, since the dialog
                // disables its fields by it.
                const bool locked = m_p.prepareAxisProperties();
                // The dialog keeps a reference to this model, so the model is declared first and
                // destroyed last.
                AxisParameter model(*m_p.description(), m_p.axisType(), locked);
                AxisParameterDialog dialog(model, this);
                // The result is not needed here: act() refreshes the page whether the dialog was
                // accepted or cancelled.
                dialog.exec();
            });
        });
    }
    void refresh() override {
        FieldsWidget::refresh();
        // The group title comes from the model at each refresh, unlike the fixed title of
        // ListFieldsWidget.
        m_group->setTitle(qs(m_p.groupTitle));
        showList(m_limit, m_p.limit);
        m_limitLabel->setVisible(m_p.limit.visible);
        // The labels share the state of their combo boxes, so that a hidden or greyed box does not
        // leave a label behind that looks usable.
        m_limitLabel->setEnabled(m_p.limit.enabled);
        showList(m_info, m_p.infoBar);
        m_infoLabel->setVisible(m_p.infoBar.visible);
        m_scheme->setVisible(m_p.colorSchemeVisible);
        m_scheme->setEnabled(m_p.colorSchemeEnabled);
    }

private:
    QPushButton* m_properties;
    QLabel *m_limitLabel, *m_infoLabel;
    QComboBox *m_limit, *m_info;
    QPushButton* m_scheme;
};

// 344 Independent Axes.
class IndepWidget : public PageWidget {
public:
    IndepWidget(SelectIndepDlg& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        auto* layout = new QVBoxLayout(this);
        m_x = named(new QRadioButton(dialogText(344, 1), this), 1127);
        m_y = named(new QRadioButton(dialogText(344, 2), this), 1128);
        layout->addWidget(m_x);
        layout->addWidget(m_y);
        layout->addStretch();
        // Switching from one button to the other makes both emit toggled. Only the one going on
        // writes its number, so the order of the two signals does not matter.
        connect(m_x, &QRadioButton::toggled, this, [this](bool on) {
            if (on) m_p.radio = 0;
        });
        connect(m_y, &QRadioButton::toggled, this, [this](bool on) {
            if (on) m_p.radio = 1;
        });
    }
    void refresh() override {
        // Both buttons are blocked before either is set, because checking one unchecks the other
        // and would emit toggled for it as well.
        QSignalBlocker bx(m_x), by(m_y);
        m_x->setChecked(m_p.radio == 0);
        m_y->setChecked(m_p.radio == 1);
    }

private:
    SelectIndepDlg& m_p;
    QRadioButton *m_x, *m_y;
};

// 335 Column Attributes.
class GrafAttribWidget : public PageWidget {
public:
    GrafAttribWidget(EditViewGrafAttrib& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        auto* layout = new QVBoxLayout(this);
        auto* columns = new QGroupBox(dialogText(335, 1), this);
        auto* cl = new QHBoxLayout(columns);
        m_columns = named(new QListWidget(columns), 1071);
        cl->addWidget(m_columns, 1);
        m_attributes = named(new QGroupBox(dialogText(335, 2), columns), 1080);
        auto* al = new QGridLayout(m_attributes);
        m_colourLabel = named(new QLabel(dialogText(335, 3), m_attributes), 1079);
        m_colour = named(new QPushButton(m_attributes), 1077);
        m_connected = named(new QCheckBox(dialogText(335, 4), m_attributes), 1078);
        al->addWidget(m_colourLabel, 0, 0);
        al->addWidget(m_colour, 0, 1);
        al->addWidget(m_connected, 1, 0, 1, 2);
        cl->addWidget(m_attributes);
        layout->addWidget(columns, 1);
        auto* graphics = new QGroupBox(dialogText(335, 5), this);
        auto* gl = new QGridLayout(graphics);
        gl->addWidget(new QLabel(dialogText(335, 6), graphics), 0, 0);
        m_pixels = named(new QComboBox(graphics), 1112);
        gl->addWidget(m_pixels, 0, 1);
        gl->addWidget(new QLabel(dialogText(335, 7), graphics), 1, 0);
        m_background = named(new QPushButton(graphics), 1785);
        gl->addWidget(m_background, 1, 1);
        layout->addWidget(graphics);
        connect(m_columns, &QListWidget::currentRowChanged, this,
                [this](int i) { act([&] { m_p.OnSelchangeColumn(i); }); });
        connect(m_colour, &QPushButton::clicked, this, [this] {
            int chosen = 0;
            // Only a confirmed colour enters act(). A cancelled choice leaves the model alone and
            // causes no refresh.
            if (chooseColour(m_p.currentColour, chosen, this)) act([&] { m_p.OnColour(chosen); });
        });
        // clicked passes the new state of the box, so the model does not have to toggle a value of
        // its own.
        connect(m_connected, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_p.OnConnected(on); }); });
        connect(m_background, &QPushButton::clicked, this, [this] {
            int chosen = 0;
            // The current background is offered as the starting colour, as the column colour is
            // above.
            if (chooseColour(m_p.backgroundColour(), chosen, this)) act([&] { m_p.OnBackground(chosen); });
        });
        connect(m_pixels, &QComboBox::currentIndexChanged, this,
                [this](int i) { act([&] { m_p.OnSelchangePixel(i); }); });
    }
    void refresh() override {
        showList(m_columns, m_p.columns);
        showList(m_pixels, m_p.pixels);
        for (QWidget* w : {static_cast<QWidget*>(m_attributes), static_cast<QWidget*>(m_colourLabel),
                           static_cast<QWidget*>(m_colour)}) {
            w->setEnabled(m_p.attributesEnabled);
        }
        QSignalBlocker block(m_connected);
        m_connected->setChecked(m_p.connected);
        // Both flags must hold: while the attributes as a whole are disabled, connectedEnabled
        // alone does not make the box usable.
        m_connected->setEnabled(m_p.attributesEnabled && m_p.connectedEnabled);
        // The swatches are painted from the model after each action, so a new colour becomes
        // visible without being stored in the button.
        paintSwatch(m_colour, m_p.currentColour);
        paintSwatch(m_background, m_p.backgroundColour());
    }

private:
    EditViewGrafAttrib& m_p;
    QListWidget* m_columns;
    QGroupBox* m_attributes;
    QLabel* m_colourLabel;
    QPushButton *m_colour, *m_background;
    QCheckBox* m_connected;
    QComboBox* m_pixels;
};

// 334 Export Attributes.
class AsciiExportWidget : public PageWidget {
public:
    AsciiExportWidget(EditViewAsciiExport& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        auto* layout = new QGridLayout(this);
        layout->addWidget(named(new QLabel(dialogText(334, 1), this), 1108), 0, 0);
        m_separator = named(new QComboBox(this), 1070);
        // The entries are fixed and added before the signal is connected, so filling the box does
        // not overwrite the model's value with 0.
        m_separator->addItems({dialogText(334, 2), dialogText(334, 3)});
        layout->addWidget(m_separator, 0, 1);
        layout->addWidget(named(new QLabel(dialogText(334, 4), this), 1109), 1, 0);
        m_eol = named(new QComboBox(this), 1792);
        m_eol->addItems({dialogText(334, 5), dialogText(334, 6)});
        layout->addWidget(m_eol, 1, 1);
        layout->setRowStretch(2, 1);
        connect(m_separator, &QComboBox::currentIndexChanged, this, [this](int i) {
            act([&] {
                // The model stores the row number, 0 or 1, so the order in which the entries are
                // added must match what the model understands by them.
                m_p.separator = i;
                m_p.updateWizardButtons();
            });
        });
        connect(m_eol, &QComboBox::currentIndexChanged, this, [this](int i) {
            act([&] {
                m_p.eol = i;
                m_p.updateWizardButtons();
            });
        });
    }
    void refresh() override {
        QSignalBlocker bs(m_separator), be(m_eol);
        // The row is set from the model while signals are blocked; otherwise the change would run
        // act() and with it refresh() again.
        m_separator->setCurrentIndex(m_p.separator);
        m_eol->setCurrentIndex(m_p.eol);
    }

private:
    EditViewAsciiExport& m_p;
    QComboBox *m_separator, *m_eol;
};

// 190 General Properties.
class ListAttribWidget : public PageWidget {
public:
    ListAttribWidget(ViewEditorListAttrib& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        auto* layout = new QGridLayout(this);
        layout->addWidget(new QLabel(dialogText(190, 1), this), 0, 0, 1, 2);
        layout->addWidget(new QLabel(dialogText(190, 2), this), 1, 0);
        m_swatch = named(new QPushButton(this), 1785);
        layout->addWidget(m_swatch, 1, 1);
        layout->setRowStretch(2, 1);
        connect(m_swatch, &QPushButton::clicked, this, [this] {
            int chosen = 0;
            // The colour dialog starts from black.
            if (chooseColour(0, chosen, nullptr)) act([&] { m_p.OnBgColor(chosen); });
        });
    }
    void refresh() override { paintSwatch(m_swatch, m_p.swatch); }

private:
    ViewEditorListAttrib& m_p;
    QPushButton* m_swatch;
};

// 333 Save View.
class SaveWidget : public PageWidget {
public:
    SaveWidget(ViewEditSaveDlg& p, QWidget* parent) : PageWidget(p, parent), m_p(p) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(dialogText(333, 1), this));
        m_name = named(new QLineEdit(this), 1063);
        layout->addWidget(m_name);
        m_options = named(new QGroupBox(dialogText(333, 2), this), 1844);
        auto* ol = new QVBoxLayout(m_options);
        m_list = named(new QRadioButton(dialogText(333, 3), m_options), 1843);
        m_single = named(new QRadioButton(dialogText(333, 4), m_options), 1842);
        ol->addWidget(m_list);
        ol->addWidget(m_single);
        layout->addWidget(m_options);
        layout->addStretch();
        // Typing is stored directly and not through act(), whose refresh() would call setText on
        // each key and move the cursor to the end of the line.
        connect(m_name, &QLineEdit::textChanged, this, [this](const QString& t) { m_p.name = t.toStdString(); });
        // One connection serves the pair: the second button emits toggled when it goes on and when
        // the first one replaces it, giving 1 or 0.
        connect(m_single, &QRadioButton::toggled, this, [this](bool on) { m_p.radio = on ? 1 : 0; });
    }
    void refresh() override {
        // The name field is not blocked here; its signal merely puts the text just read back into
        // the model.
        m_name->setText(qs(m_p.name));
        m_options->setVisible(m_p.listOptionsVisible);
        // Blocked before the buttons are set, so that checking the first one does not write radio
        // while it is still being read.
        QSignalBlocker bl(m_list), bs(m_single);
        m_list->setChecked(m_p.radio == 0);
        m_single->setChecked(m_p.radio == 1);
    }

private:
    ViewEditSaveDlg& m_p;
    QLineEdit* m_name;
    QGroupBox* m_options;
    QRadioButton *m_list, *m_single;
};

// The first cast that succeeds decides, so a page type derived from another one listed here would
// have to stand before it. A new page type needs its own line; one that is not listed ends in the
// exception, which carries its dialog id.
PageWidget* makeWidget(CEditViewBasePage& page, QWidget* parent) {
    if (auto* p = dynamic_cast<EditViewStartDlg*>(&page)) return new StartWidget(*p, parent);
    if (auto* p = dynamic_cast<SelectListDlg*>(&page)) return new ListFieldsWidget(*p, parent);
    if (auto* p = dynamic_cast<ViewEditorListAttrib*>(&page)) return new ListAttribWidget(*p, parent);
    if (auto* p = dynamic_cast<EditViewAsciiExport*>(&page)) return new AsciiExportWidget(*p, parent);
    if (auto* p = dynamic_cast<SelectIndepDlg*>(&page)) return new IndepWidget(*p, parent);
    if (auto* p = dynamic_cast<SelectColumnsDlg*>(&page)) return new ColumnsWidget(*p, parent);
    if (auto* p = dynamic_cast<EditViewGrafAttrib*>(&page)) return new GrafAttribWidget(*p, parent);
    if (auto* p = dynamic_cast<ViewEditSaveDlg*>(&page)) return new SaveWidget(*p, parent);
    YXO_THROW("CEditViewSheet::AddPage", "unbekannte Seite: " + std::to_string(page.dialogId()));
}

void showFailure(const std::exception& e) {
    platform::showMessage(e.what(), platform::MessageIcon::Error, platform::MessageButtons::Ok);
}

}  // namespace

// The chooser stays in force for later calls of chooseColour until another one is set.
void setColourChooser(ColourChooser chooser) { chooserSlot() = std::move(chooser); }

bool chooseColour(int initial, int& chosen, QWidget* parent) {
    if (chooserSlot()) return chooserSlot()(initial, chosen, parent);
    const QColor c = QColorDialog::getColor(toQColor(initial), parent);
    // The Qt dialog returns an invalid colour when the user cancels. chosen is then left as the
    // caller set it.
    if (!c.isValid()) return false;
    chosen = fromQColor(c);
    return true;
}

// The widget refers to the page without owning it, so the sheet with its pages has to outlive the
// widget.
PageWidget::PageWidget(CEditViewBasePage& page, QWidget* parent) : QWidget(parent), m_page(page) {
    setObjectName(QString::number(page.dialogId()));
}

// Runs one user action on the page model. A failure is shown and not passed on, because the
// callers are Qt slots, which exceptions must not leave. The refresh follows in both cases: after
// a failed action the controls may show what the user chose, and it puts them back to what the
// model holds.
void PageWidget::act(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        showFailure(e);
    }
    refresh();
    // Empty until EditViewSheetDialog has set it. The callback updates the wizard buttons, which
    // may depend on the page's new state.
    if (changed) changed();
}

// Builds the widgets for the pages that the sheet has at this moment, so the caller must add the
// pages before making the dialog. The sheet is only referred to and must outlive the dialog.
EditViewSheetDialog::EditViewSheetDialog(CEditViewSheet& sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet) {
    auto* layout = new QVBoxLayout(this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    for (std::size_t i = 0; i < sheet.pageCount(); ++i) {
        PageWidget* w = makeWidget(sheet.page(i), m_stack);
        w->changed = [this] { showCurrent(); };
        // The widgets are kept in the order of the pages, since currentWidget uses the sheet's
        // page index for this vector.
        m_widgets.push_back(w);
        m_stack->addWidget(w);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(uiText(kStrCancel), this);
    cancel->setObjectName("2");
    // A wizard gets Back, Next and Finish, a plain sheet gets OK. Code that touches these buttons
    // later must check the same condition, as showCurrent does.
    if (sheet.isWizard()) {
        m_back = new QPushButton(uiText(kStrBack), this);
        m_back->setObjectName("12323");
        m_next = new QPushButton(uiText(kStrNext), this);
        m_next->setObjectName("12324");
        m_finish = new QPushButton(uiText(kStrFinish), this);
        m_finish->setObjectName("12325");
        for (QPushButton* b : {m_back, m_next, m_finish}) buttons->addWidget(b);
        connect(m_back, &QPushButton::clicked, this, [this] { back(); });
        connect(m_next, &QPushButton::clicked, this, [this] { next(); });
        connect(m_finish, &QPushButton::clicked, this, [this] { finish(); });
    } else {
        m_ok = new QPushButton(uiText(kStrOk), this);
        m_ok->setObjectName("1");
        m_ok->setDefault(true);
        buttons->addWidget(m_ok);
        connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    }
    buttons->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);
    resize(560, 440);
    // The sheet starts only when the widgets exist. An exception is shown in a message box, and
    // the dialog then still displays whatever page the sheet reports as current.
    guarded([this] {
        m_sheet.start();
        return true;
    });
    showCurrent();
}

// Gives the callers one answer for two cases: a step that refuses and a step that throws both
// yield false, and the dialog stays where it is. Only the exception brings up a message here.
bool EditViewSheetDialog::guarded(const std::function<bool()>& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        showFailure(e);
        return false;
    }
}

PageWidget* EditViewSheetDialog::currentWidget() {
    const int i = m_sheet.currentIndex();
    // A negative index means that the sheet has no current page; showCurrent then leaves the
    // dialog unchanged.
    return i < 0 ? nullptr : m_widgets[static_cast<std::size_t>(i)];
}

void EditViewSheetDialog::showCurrent() {
    PageWidget* w = currentWidget();
    if (!w) return;
    m_stack->setCurrentWidget(w);
    setWindowTitle(qs(w->page().caption()));
    // Pages are redrawn when they come up, so changes made on an earlier page to shared data
    // become visible.
    w->refresh();
    if (m_sheet.isWizard()) {
        const int b = m_sheet.wizardButtons();
        m_back->setEnabled(b & vieweditor::BtnBack);
        // Next and Finish replace each other. With BtnBack and BtnNext set, Next is visible and
        // usable; with BtnBack and BtnFinish, Next disappears and Finish takes its place. The
        // Finish bit hides Next even if BtnNext is set too.
        m_next->setVisible(!(b & vieweditor::BtnFinish));
        m_next->setEnabled(b & vieweditor::BtnNext);
        m_finish->setVisible(b & vieweditor::BtnFinish);
    }
}

void EditViewSheetDialog::back() {
    // The sheet changes its page first, and the dialog follows only if that succeeded.
    if (guarded([this] { return m_sheet.back(); })) showCurrent();
}

void EditViewSheetDialog::next() {
    if (guarded([this] { return m_sheet.next(); })) showCurrent();
}

void EditViewSheetDialog::finish() {
    // The dialog closes only when the sheet has finished successfully; otherwise it stays open
    // with the entries kept.
    if (guarded([this] { return m_sheet.finish(); })) accept();
}

void EditViewSheetDialog::ok() {
    if (guarded([this] { return m_sheet.ok(); })) accept();
}

AxisParameterDialog::AxisParameterDialog(AxisParameter& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName(QString::number(kAxis));
    setWindowTitle(qs(editorText(40017, "Axis properties")));
    // Must come before the controls are made, because they take their initial values from the
    // model's members.
    m_model.onInitDialog();
    auto* layout = new QVBoxLayout(this);
    // Makes a number field with the model's own formatting. Its first parent is the dialog; adding
    // it to a group's layout moves it into that group. findChild searches all levels, so accept()
    // still finds it.
    auto edit = [this](int id, double value) {
        auto* e = named(new QLineEdit(QString::fromStdString(AxisParameter::formatNumber(value)), this), id);
        e->setEnabled(!m_model.locked());
        return e;
    };
    // lockable tells whether a locked model disables the box. A box made with false stays usable
    // even then.
    auto check = [this](int id, const QString& text, bool on, bool lockable) {
        auto* c = named(new QCheckBox(text, this), id);
        c->setChecked(on);
        c->setEnabled(!(lockable && m_model.locked()));
        return c;
    };
    auto* manual = named(new QGroupBox(dialogText(kAxis, 1), this), 1083);
    auto* ml = new QGridLayout(manual);
    ml->addWidget(named(new QLabel(dialogText(kAxis, 2), manual), 1081), 0, 0);
    ml->addWidget(edit(32918, m_model.min), 0, 1);
    ml->addWidget(named(new QLabel(dialogText(kAxis, 3), manual), 1082), 1, 0);
    ml->addWidget(edit(32919, m_model.max), 1, 1);
    manual->setEnabled(!m_model.locked());
    layout->addWidget(manual);
    auto* limits = named(new QGroupBox(dialogText(kAxis, 4), this), 1084);
    auto* ll = new QGridLayout(limits);
    ll->addWidget(named(new QLabel(dialogText(kAxis, 5), limits), 1085), 0, 0);
    ll->addWidget(check(1776, dialogText(kAxis, 6), m_model.lowerHigher, true), 0, 1);
    ll->addWidget(check(1777, dialogText(kAxis, 7), m_model.lowerLower, true), 0, 2);
    ll->addWidget(edit(1727, m_model.lowerLimit), 0, 3);
    ll->addWidget(named(new QLabel(dialogText(kAxis, 8), limits), 1086), 1, 0);
    ll->addWidget(check(1778, dialogText(kAxis, 6), m_model.upperHigher, true), 1, 1);
    ll->addWidget(check(1779, dialogText(kAxis, 7), m_model.upperLower, true), 1, 2);
    ll->addWidget(edit(1728, m_model.upperLimit), 1, 3);
    layout->addWidget(limits);
    auto* attributes = named(new QGroupBox(dialogText(kAxis, 9), this), 1110);
    auto* sl = new QVBoxLayout(attributes);
    // The two inversion boxes are not lockable, unlike autoscale below and the limits above, so a
    // locked axis can still be inverted.
    sl->addWidget(check(1780, dialogText(kAxis, 10), m_model.invpos, false));
    sl->addWidget(check(1782, dialogText(kAxis, 11), m_model.invdir, false));
    sl->addWidget(check(1783, dialogText(kAxis, 12), m_model.autoscale, true));
    layout->addWidget(attributes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* okButton = named(new QPushButton(dialogText(kAxis, 13), this), 1);
    auto* cancel = named(new QPushButton(dialogText(kAxis, 14), this), 2);
    buttons->addWidget(okButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // accept is virtual, so this connection reaches AxisParameterDialog::accept, and the values
    // are checked before the dialog can close.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AxisParameterDialog::accept() {
    // The results of findChild are used without a test, so the ids here and in the constructor
    // have to be changed together.
    auto text = [this](int id) { return findChild<QLineEdit*>(QString::number(id))->text().toStdString(); };
    auto on = [this](int id) { return findChild<QCheckBox*>(QString::number(id))->isChecked(); };
    // The boxes are copied into the model before onOK, which receives only the four number texts.
    // After a refusal they stay there and are written again at the next attempt.
    m_model.lowerHigher = on(1776);
    m_model.lowerLower = on(1777);
    m_model.upperHigher = on(1778);
    m_model.upperLower = on(1779);
    m_model.invpos = on(1780);
    m_model.invdir = on(1782);
    m_model.autoscale = on(1783);
    // The texts are passed in the order minimum, maximum, lower limit, upper limit. The two arrays
    // below follow the same order.
    if (!m_model.onOK(text(32918), text(32919), text(1727), text(1728))) {
        // The refusal names the field by its caption.
        const int refused = std::clamp(m_model.refusedField(), 0, 3);
        constexpr int edits[4] = {32918, 32919, 1727, 1728};
        constexpr std::uint32_t captions[4] = {2, 3, 5, 8};
        auto* edit = findChild<QLineEdit*>(QString::number(edits[refused]));
        refuseTypedValue(*this, *edit,
                         typednum::typedRefusal(dialogText(kAxis, captions[refused]).toStdString(),
                                                edit->text().toStdString()));
        // Returning without QDialog::accept keeps the dialog open, so the user can correct the
        // field.
        return;
    }
    QDialog::accept();
}

// Runs the sheet as a wizard. The number of sources and the limits go to the wizard pages, and the
// outcome of the dialog is not reported to the caller.
void runViewEditor(const ViewEditorContext& context, int numSources, AlarmLimitInterface* limits, QWidget* parent) {
    CEditViewSheet sheet(context, true);
    sheet.addWizardPages(numSources, limits);
    EditViewSheetDialog dialog(sheet, parent);
    dialog.exec();
}

namespace {

// Runs a plain sheet with a single page on an existing description. Page is named by the caller,
// and args are handed on to addPage.
template <typename Page, typename... Args>
bool runOnePage(const ViewEditorContext& context, ViewDescriptionInterface& description, QWidget* parent,
                Args... args) {
    CEditViewSheet sheet(context, false);
    sheet.addPage<Page>(args...);
    sheet.setViewDef(&description);
    // Made last, because its constructor creates the widgets for the pages present and starts the
    // sheet. The page and the description have to be in place by then.
    EditViewSheetDialog dialog(sheet, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

bool runGraphicSettings(const ViewEditorContext& context, ViewDescriptionInterface& description, QWidget* parent) {
    // This page is run without alarm limits; the typed null says which pointer argument is meant.
    return runOnePage<EditViewGrafAttrib>(context, description, parent, static_cast<AlarmLimitInterface*>(nullptr));
}

bool runDataFieldsSelection(const ViewEditorContext& context, ViewDescriptionInterface& description,
                            QWidget* parent) {
    return runOnePage<SelectListDlg>(context, description, parent, 0);
}

bool editViewOfDescription(bool graph, ViewDescriptionInterface& description, const std::string& dbPath,
                           QWidget* parent) {
    ViewDescriptorInterface* descriptor = programViewDescriptor();
    // Without a program-wide descriptor nothing is shown, and the result is the same false as for
    // a cancelled dialog.
    if (!descriptor) return false;
    EditViewFields fields(dbPath);
    ViewEditorContext context;
    context.descriptor = descriptor;
    context.windows = ZynWindowsManager::getInstance();
    // The context holds only the address of the local fields. That suffices because both calls
    // below are modal and return before fields is destroyed.
    context.fields = &fields;
    const bool ok = graph ? runGraphicSettings(context, description, parent)
                          : runDataFieldsSelection(context, description, parent);
    // The matching view is activated only after OK; a cancelled dialog leaves the windows as they
    // are.
    if (ok) context.windows->activateMatchingView(description);
    return ok;
}

}  // namespace vieweditorui
