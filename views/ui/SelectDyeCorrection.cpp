/*
 * Takes a fingerprint text from disk into the shared store and then has the user pick one of the
 * corrections that the store lists. importEternalFingerprint only obtains a path;
 * importEternalFingerprintFile does the reading, parsing and optional selection. The combo box
 * passes its index on to m_model, and the choice is read back from there once exec() has returned.
 */
#include "views/ui/SelectDyeCorrection.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "DBCommon/Logger.h"
#include "calc/EternalFPInterface.h"
#include "platform/MessageBox.h"
#include "services/SettingsFile.h"
#include "services/ui/UiText.h"

SelectDyeCorrection::SelectDyeCorrection(const std::vector<std::string>& names, QWidget* parent)
    : QDialog(parent), m_model(uiText(33536).toStdString(), names) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(dialogText(kDialogId, 0));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(dialogText(kDialogId, 1), this));
    m_list = new QComboBox(this);
    m_list->setObjectName(QString::number(kListId));
    for (const std::string& t : m_model.list.texts) m_list->addItem(QString::fromStdString(t));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(dialogText(kDialogId, 2), QDialogButtonBox::AcceptRole)->setObjectName("1");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Connected after the list is filled, so the index change caused by the first addItem does not
    // reach the model.
    connect(m_list, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.OnSelchange(index); });
}

namespace {
constexpr std::uint32_t kStrFileTooLarge = 90921;
constexpr std::uint32_t kStrFileNotRead = 90922;
}  // namespace

bool importEternalFingerprintFile(const std::string& path, QWidget* parent, bool select) {
    EternalFPInterface* store = getEternalFP();
    if (!store) return false;
    // Read as bytes, within the bound of every settings reader (no fingerprint file comes near it).
    std::string content;
    if (readBinaryFile(path, content) != FileReadResult::Ok) {
        std::error_code ec;
        // The size only decides which message appears. On failure file_size returns the largest
        // possible value, which passes the comparison, so !ec is needed to fall back to "not
        // read".
        const bool tooLarge = std::filesystem::file_size(path, ec) > kMaxSettingsFileBytes && !ec;
        platform::showMessage(uiText(tooLarge ? kStrFileTooLarge : kStrFileNotRead).toStdString() + path,
                              platform::MessageIcon::Error);
        return false;
    }
    // A text that yields nothing is only logged; the selection still runs with the names the store
    // has.
    if (!store->parseText(content)) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharViewList::OnImportEternalFP", "keine Zeile übernommen: " + path);
    }
    if (!select) return true;
    SelectDyeCorrection dialog(store->getCorrectionNames(), parent);
    // Cancelling keeps the active correction, and the import still counts as done.
    if (dialog.exec() == QDialog::Accepted) store->setActiveCorrection(dialog.getSelection());
    return true;
}

bool importEternalFingerprint(QWidget* parent) {
    if (!getEternalFP()) return false;
    const QString path = QFileDialog::getOpenFileName(parent, uiText(33691), uiText(33689) + ".txt", uiFileFilter(33273));
    if (path.isEmpty()) return false;
    return importEternalFingerprintFile(path.toStdString(), parent, true);
}
