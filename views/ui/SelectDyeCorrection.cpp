#include "views/ui/SelectDyeCorrection.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "calc/EternalFPInterface.h"
#include "platform/MessageBox.h"
#include "services/SettingsFile.h"
#include "services/ZynLanguageFormatter.h"

namespace {

QString text(std::uint32_t id, const char* fallback) {
    try {
        return QString::fromStdString(ZynLanguageFormatter::getInstance()->getString(id));
    } catch (const YXOLiteException&) {
        return QString::fromUtf8(fallback);
    }
}

// "Text file (*.txt)|*.txt|All files (*.*)|*.*|" as Qt writes it.
QString fileFilter(const QString& filter) {
    const QStringList parts = filter.split('|', Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i];
        filters << (name.contains('(') ? name : name + " (" + parts[i + 1] + ")");
    }
    return filters.join(";;");
}

}  // namespace

SelectDyeCorrection::SelectDyeCorrection(const std::vector<std::string>& names, QWidget* parent)
    : QDialog(parent), m_model(text(33536, "(none)").toStdString(), names) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(tr("Select dye correction"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Active correction:"), this));
    m_list = new QComboBox(this);
    m_list->setObjectName(QString::number(kListId));
    for (const std::string& t : m_model.list.texts) m_list->addItem(QString::fromStdString(t));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_list, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.OnSelchange(index); });
}

bool importEternalFingerprintFile(const std::string& path, QWidget* parent, bool select) {
    EternalFPInterface* store = getEternalFP();
    if (!store) return false;
    // Read as bytes, within the bound of every settings reader (no fingerprint file comes near it).
    std::string content;
    if (readBinaryFile(path, content) != FileReadResult::Ok) {
        std::error_code ec;
        const bool tooLarge = std::filesystem::file_size(path, ec) > kMaxSettingsFileBytes && !ec;
        platform::showMessage((tooLarge ? "The file is larger than 64 MiB and was not read: " : "The file could not be read: ") + path,
                              platform::MessageIcon::Error);
        return false;
    }
    if (!store->parseText(content)) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharViewList::OnImportEternalFP", "keine Zeile übernommen: " + path);
    }
    if (!select) return true;
    SelectDyeCorrection dialog(store->getCorrectionNames(), parent);
    if (dialog.exec() == QDialog::Accepted) store->setActiveCorrection(dialog.getSelection());
    return true;
}

bool importEternalFingerprint(QWidget* parent) {
    if (!getEternalFP()) return false;
    const QString path = QFileDialog::getOpenFileName(parent, text(33691, "File import"),
                                                      text(33689, "eternal_fingerprint") + ".txt",
                                                      fileFilter(text(33273, "Text file (*.txt)|*.txt|All files (*.*)|*.*|")));
    if (path.isEmpty()) return false;
    return importEternalFingerprintFile(path.toStdString(), parent, true);
}
