#pragma once
// The transfer flag (application flag 0) of an import window: set while the window is open,
// cleared by its Cancel and when the window goes. Imports and transfers stop with "Import
// aborted by user." when they find it cleared.

class ImportTransferFlag {
public:
    ImportTransferFlag();
    ~ImportTransferFlag();
    ImportTransferFlag(const ImportTransferFlag&) = delete;
    ImportTransferFlag& operator=(const ImportTransferFlag&) = delete;

    void cancel();
};
