/*
 * Looks up, replaces and filters the comment fields of one measurement and hands them to the
 * comment history. A field's name carries its column number, so saving asks getCommmentIndex first
 * and passes on only fields with a usable number. getKommentarFeld returns a copy, so a change to
 * it reaches the list only when the field is put back.
 */
#include "comments/Kommentar.h"

#include <algorithm>
#include <map>

#include "DBCommon/Logger.h"
#include "DBCommon/units/UnitDataLists.h"

// The range is not checked here: "comment25" yields 25, which ZynKommentarParser::findColumn then
// refuses.
int KommentarFeld::getCommmentIndex() const {
    const char* fn = "KommentarFeld::getCommmentIndex";
    if (name.size() <= 7 || name.compare(0, 7, "comment") != 0) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Prefix des erwarteten CommentNamen ist nicht 'comment' - Bearbeitung kann nicht sinnvoll "
                "weitergeführt werden: " + name);
        return -1;
    }
    Variant rest(name.substr(7));
    if (!rest.isNumeric()) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Postfix des erwarteten CommentNamen ist keine eindeutige Zahl - Bearbeitung kann nicht sinnvoll "
                "weitergeführt werden: " + name);
        return -1;
    }
    return rest.getAsInt();
}

KommentarFeld KommentarListe::getKommentarFeld(const std::string& name) const {
    for (const KommentarFeld& f : fields) {
        if (f.name == name) return f;
    }
    return KommentarFeld();
}

void KommentarListe::setKommentarFeld(KommentarFeld field) {
    bool found = false;
    // The loop goes on after a match, so the field is copied here and moved only when it is
    // appended below.
    for (KommentarFeld& f : fields) {
        if (f.name == field.name) {
            f = field;
            found = true;
        }
    }
    if (!found) {
        ZYN_LOG(LoggerInterface::WARN, "KommentarListe::setKommentarFeld",
                "der Angeforderte Wert konnte nicht gefunden werden, es wurde ein Neuer Eintrag angelegt: " + field.name);
        fields.push_back(std::move(field));
    }
}

void KommentarListe::removeUnflaggedFields() {
    std::erase_if(fields, [](const KommentarFeld& f) { return !f.flagged; });
}

void KommentarListe::removeUndefinedFields() {
    std::erase_if(fields, [](const KommentarFeld& f) { return f.isUndefComment(); });
}

bool KommentarListe::saveCommentsToHistory(KommentarParserInterface* store) const {
    const char* fn = "KommentarListe::saveCommentsToHistory";
    if (!store) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Uninitialisierte KommentarParserInstanz übergeben.");
        return false;
    }
    bool result = true;
    for (const KommentarFeld& f : fields) {
        if (f.getCommmentIndex() == -1) {
            ZYN_LOG(LoggerInterface::WARN, fn,
                    "Es konnte kein KommentarIndex ermittelt werden -> Kommentar wird nicht in der History "
                    "berücksichtigt: CommentName" + f.name + "; Unittype = " + unitType);
            // A bad name spoils the result, yet the remaining fields are still recorded. An
            // "UNDEF" field lands here too, so call removeUndefinedFields first if such fields
            // should not count.
            result = false;
            continue;
        }
        (void)store->setKommentar(unitType, f);
    }
    // The store's own answers are not part of the result: true means that the names were valid.
    return result;
}

std::string commentListNameFor(const std::string& unitType) { return unitlists::commentListOf(unitType); }
