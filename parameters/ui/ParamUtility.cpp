#include "parameters/ui/ParamUtility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "parameters/ParameterTexts.h"
#include "services/AppControler.h"
#include "services/ui/MFCFortschrittsanzeige.h"

namespace {

// The flag that long instrument transfers test before each step.
constexpr int TransferGoAhead = 0;

QString text(std::uint32_t id) { return QString::fromStdString(parameterText(id)); }

}  // namespace

CParamUtility::CParamUtility(Owner owner, QWidget* parent) : QDialog(parent), m_owner(std::move(owner)) {
    setObjectName("388");
    setWindowTitle(text(33565));
    auto* line = new QLabel(this);
    line->setObjectName("1647");
    line->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(this);
    bar->setObjectName("2244");
    auto* receive = new QPushButton(text(1038801), this);
    receive->setObjectName("2242");
    auto* send = new QPushButton(text(1038802), this);
    send->setObjectName("2243");
    // Object name "2": the progress display lets events run while it is enabled, so Close
    // can stop a running transfer.
    auto* close = new QPushButton(text(1038803), this);
    close->setObjectName("2");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(receive);
    buttons->addWidget(send);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(line);
    layout->addWidget(bar);
    layout->addLayout(buttons);

    connect(receive, &QPushButton::clicked, this, [this] { run(ReceiveCommand); });
    connect(send, &QPushButton::clicked, this, [this] { run(SendCommand); });
    connect(close, &QPushButton::clicked, this, [this] { closeWindow(); });
}

std::unique_ptr<FortschrittsanzeigeInterface> CParamUtility::progressDisplay() {
    return std::make_unique<MFCFortschrittsanzeige>(this, 2244, 1647);
}

void CParamUtility::run(int command) {
    if (!m_owner) return;
    // The owner may destroy this window during the transfer: keep what is needed on the stack.
    const Owner owner = m_owner;
    ZynAppControler* app = ZynAppControler::getInstance();
    app->setFlag(TransferGoAhead);
    owner(command);
    app->clearFlag(TransferGoAhead);
}

void CParamUtility::closeWindow() {
    ZynAppControler::getInstance()->clearFlag(TransferGoAhead);
    hide();
}
