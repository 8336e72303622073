/*
 * Wraps two modal dialogs as plain functions that return their result in standard C++ types, with
 * an empty string or false for a cancelled dialog.
 */
#include "devices/kit/ui/DeviceDialogs.h"

#include <QFileDialog>

#include "comments/ui/CommentEditDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

std::string askParaDumpFile(QWidget* parent, bool forSaving) {
    QFileDialog dialog(parent, uiText(33565), QString(), uiFileFilter(33566));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    QString file = dialog.selectedFiles().front();
    // A path without any dot gets the extension, so "dump" is saved as "dump.prm" while "dump.txt"
    // stays as typed.
    if (forSaving && !file.isEmpty() && !file.contains('.')) file += ".prm";
    return file.toStdString();
}

bool runCommentEntryDialog(DBConnection* database, const std::string& unitType, std::vector<CommentEntry>& fields,
                           QWidget* parent) {
    // Cleared before the dialog runs, so after a false return the caller holds no fields from an
    // earlier entry.
    fields.clear();
    KommentarListe list;
    if (!runMeasurementCommentEntry(database, unitType, parent, list)) return false;
    for (const KommentarFeld& f : list.fields) fields.push_back({f.name, f.flagged, f.value});
    return true;
}
