#pragma once
// The transfer flag (application flag 0), the go-ahead of a running import, transfer or
// calculation: a guard sets it for its lifetime (an import window while it is open, a store
// while it runs) and clears it when it ends or is cancelled. Imports, transfers and calculators
// stop with "Import aborted by user." when they find it cleared.

class ImportTransferFlag {
public:
    ImportTransferFlag();
    ~ImportTransferFlag();
    ImportTransferFlag(const ImportTransferFlag&) = delete;
    ImportTransferFlag& operator=(const ImportTransferFlag&) = delete;

    void cancel();
    // Whether the flag is set: work that finds it cleared stops.
    static bool isSet();
};
