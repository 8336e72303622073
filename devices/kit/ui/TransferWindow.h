#pragma once
// The one progress window of a parameter transfer, for every device window: a window of its
// own (its Cancel clears the transfer's go-ahead), or the progress shown in an open parameters
// utility.

#include <memory>

#include "devices/kit/TransferWindow.h"

class CParamUtility;
class QWidget;

// Without Cancel the window lets no events run during the transfer.
std::unique_ptr<CTransferWindowInterface> makeTransferWindow(QWidget* parent, bool cancelable = true);
std::unique_ptr<CTransferWindowInterface> makeUtilityTransfer(CParamUtility* utility);
