/*
 * Raises the go-ahead flag on construction and lowers it on cancel or destruction, so an explicit
 * cancel is followed by a second clear when the object dies.
 */
#include "services/ImportTransferFlag.h"

#include "services/AppControler.h"

ImportTransferFlag::ImportTransferFlag() { ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead); }

ImportTransferFlag::~ImportTransferFlag() { cancel(); }

void ImportTransferFlag::cancel() {
    // At shut-down the controller may be gone before the window.
    if (ZynAppControler* controler = ZynAppControler::peekInstance()) controler->clearFlag(ZynAppControler::FlagGoAhead);
}

bool ImportTransferFlag::isSet() { return ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead); }
