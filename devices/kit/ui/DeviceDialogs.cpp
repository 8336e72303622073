#include "devices/kit/ui/DeviceDialogs.h"

#include <QFileDialog>

#include "comments/ui/CommentEditDlg.h"
#include "devices/kit/InstrumentTexts.h"
#include "platform/ui/ModalDialog.h"

std::string askParaDumpFile(QWidget* parent, bool forSaving) {
    const QString filter = QFileDialog::tr("ParaDump (*.prm);;All files (*.*)");
    const QString title = QString::fromStdString(instrumentText(33565));
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    QString file = dialog.selectedFiles().front();
    if (forSaving && !file.isEmpty() && !file.contains('.')) file += ".prm";
    return file.toStdString();
}

bool runCommentEntryDialog(DBConnection* database, const std::string& unitType, std::vector<CommentEntry>& fields,
                           QWidget* parent) {
    fields.clear();
    KommentarListe list;
    if (!runMeasurementCommentEntry(database, unitType, parent, list)) return false;
    for (const KommentarFeld& f : list.fields) fields.push_back({f.name, f.flagged, f.value});
    return true;
}
