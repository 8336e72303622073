/*
 * Sets up the output sheet and the small dialog that trims one output's current. The sheet counts
 * the channels, picks one or two models by the unit type, hands each page of two channels one of
 * them and runs modally. The pages store settings themselves, so the sheet resets the outputs of a
 * tab being left, collects typed values on OK and lets Cancel turn into Close. The trim dialog
 * works on its own: it passes single steps to the model while open and has the trim stored on OK.
 */
#include "devices/kit/io/ui/IOConfigPages.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "devices/kit/io/ui/IOPageParts.h"
#include "model/ZynModelInterface.h"
#include "platform/ui/ModalDialog.h"
#include "services/UnitCatalogue.h"
#include "services/ui/UiText.h"

// The sheets "4-20mA Outputs" and "Relay Outputs" with their pages, and the dialog "Adjust
// 4-20mA Output".

using ioui::withNumbers;

namespace {

// Replaces the caption of Cancel after a page has stored something, since closing the sheet no
// longer takes that back.
constexpr std::uint32_t kCloseText = 90012;
// The window texts of adjusting an output.
constexpr std::uint32_t kAdjustOutput = 380;

// A text shown on a label: its Windows line breaks as line feeds.
QString labelText(QString text) { return text.remove('\r'); }

}  // namespace

void runIOConfigSheet(QWidget* parent, CIOManagerInterface* io, CZynModelInterface* data, unsigned sampleChannels,
                      bool relays) {
    if (!io) return;
    const unsigned n = relays ? io->getDOutCount() : io->getAOutCount();
    if (n == 0) return;
    bool mcu = false;
    // One relay on the MCU port is enough, and the search ends there; for analogue outputs the
    // loop does not run and `mcu` stays false.
    for (unsigned i = 0; relays && i < n && !mcu; ++i) mcu = io->getDOutChannel(i).onMcuPort;
    // `second` is filled only for relays of the Yxolind and Wezzit kinds. Without `data` both stay
    // empty and the pages are built with a null model.
    std::unique_ptr<CIOConfigModel> first, second;
    if (data) {
        const units::UnitType* unit = units::find(data->getUnitType());
        // A unit type that the catalogue does not find is treated as Plain.
        const units::IoSheet kind = unit ? unit->ioSheet : units::IoSheet::Plain;
        const int firstKind = relays ? (mcu ? 1 : 0) : 0;
        switch (kind) {
            case units::IoSheet::Yxolind:
                first = std::make_unique<CIOConfigModelYXO>(io, data, nullptr, sampleChannels, firstKind);
                if (relays) second = std::make_unique<CIOConfigModelYXO>(io, data, nullptr, sampleChannels, 2);
                break;
            case units::IoSheet::Wezzit:
                first = std::make_unique<CIOConfigModelWZ>(io, data, nullptr, sampleChannels, firstKind);
                if (relays) second = std::make_unique<CIOConfigModelWZ>(io, data, nullptr, sampleChannels, 2);
                break;
            case units::IoSheet::TwoChannel:
                // The last argument is a fixed 2 here, for relays and analogue outputs alike;
                // `firstKind` plays no part.
                first = std::make_unique<CIOConfigModelWZ>(io, data, nullptr, sampleChannels, 2);
                break;
            case units::IoSheet::FishTank: first = std::make_unique<CIOConfigModelJX>(io, data, nullptr); break;
            case units::IoSheet::Plain: first = std::make_unique<CIOConfigModel>(io, data, nullptr); break;
        }
    }
    {
        QDialog sheet(parent);
        sheet.setWindowTitle(uiText(relays ? 33540 : 33539));
        auto* layout = new QVBoxLayout(&sheet);
        auto* tabs = new QTabWidget(&sheet);
        tabs->setUsesScrollButtons(true);
        layout->addWidget(tabs);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
        setButtonTexts(buttons);
        buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        cancel->setObjectName("2");
        std::vector<CIOConfigPage*> pages;
        for (unsigned i = 0; i < n; i += 2) {
            // The page's first channel decides the model for both its channels. As `second` is set
            // for relays only, testing it first also keeps an analogue index from reaching
            // getDOutChannel.
            CIOConfigModel* model = second && io->getDOutChannel(i).onMcuPort ? second.get() : first.get();
            auto* page = new CIOConfigPage(model, static_cast<int>(i), !relays, sampleChannels, tabs);
            pages.push_back(page);
            page->setCancelButton(cancel);
            // What a page stores is kept at once: Cancel becomes Close, and OK closes alike.
            page->setStoredHandler([cancel] { cancel->setText(uiText(kCloseText)); });
            // Relays are numbered from 0 and analogue outputs from 1: the page with i = 2 is
            // captioned with 2 and 3 for relays, with 3 and 4 for currents.
            tabs->addTab(page, withNumbers(uiText(relays ? 33544 : 33543), relays ? i : i + 1,
                                           relays ? i + 1 : i + 2));
        }
        // Index of the page whose outputs are reset at the next change of tab. The signal is
        // connected after the pages were added, so the change caused by the first addTab is not
        // seen and 0 is the right start.
        int shown = 0;
        QObject::connect(tabs, &QTabWidget::currentChanged, &sheet, [&pages, &shown](int index) {
            if (shown >= 0 && static_cast<std::size_t>(shown) < pages.size()) pages[shown]->resetOutputs();
            shown = index;
        });
        QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&sheet, &pages] {
            // OK takes what is typed on every page; a value field that holds no number keeps the
            // sheet open on its page.
            for (CIOConfigPage* page : pages) {
                // The first refusal ends the loop with the sheet still open; pages after it are
                // not asked until OK is pressed again.
                if (!page->takeValues()) return;
            }
            sheet.accept();
        });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
        layout->addWidget(buttons);
        platform::execModal(sheet);
    }  // the pages go (and reset their outputs) before their models
}

// The spin box serves only as a pair of up and down arrows: its number is never sent, just the
// direction of each change. A null model leaves the dialog working without effect.
CAdjustAOut::CAdjustAOut(QWidget* parent, CIOConfigModelInterface* model, int channel) : QDialog(parent) {
    setObjectName(QString::number(kAdjustOutput));
    setWindowTitle(dialogText(kAdjustOutput, 0));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(labelText(dialogText(kAdjustOutput, 1)), this), 0, 0);
    auto* upDown = new QSpinBox(this);
    upDown->setObjectName("2227");
    upDown->setRange(0, 100);
    // Starting in the middle leaves 50 steps either way. The value is set before the signal is
    // connected, so it causes no trim.
    upDown->setValue(50);
    // Wrapping from 100 to 0 would look like a step down although the user pressed up.
    upDown->setWrapping(false);
    layout->addWidget(upDown, 0, 1);
    layout->addWidget(new QLabel(labelText(dialogText(kAdjustOutput, 2)), this), 0, 2);
    // Shared because the handler outlives this constructor and must remember the value between two
    // changes.
    auto last = std::make_shared<int>(upDown->value());
    connect(upDown, &QSpinBox::valueChanged, this, [model, channel, last](int value) {
        // Any rise counts as one step and any fall as one: 50 to 51 gives 1, 51 to 50 gives -1,
        // and a typed jump from 50 to 70 also gives just 1.
        const int step = value > *last ? 1 : -1;
        *last = value;
        if (model) model->trimAOut(channel, step);
    });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(dialogText(kAdjustOutput, 3), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(dialogText(kAdjustOutput, 4), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, [this, model, channel] {
        if (model) model->storeAOutTrim(channel);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 1, 0, 1, 3);
}
