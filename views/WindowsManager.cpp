/*
 * Every new window takes one path: createNewView leaves the name of a view description in
 * m_currentName, tells the host the next view type, then asks it for the window, and
 * getCurrViewType hands that name out once and resets it. Closing goes through one loop that reads
 * the list again after each closed frame. The online session and its connection are taken from the
 * active document at the first request and kept until they are released. Without a host no window
 * is opened or activated.
 */
#include "views/WindowsManager.h"

#include <cmath>
#include <set>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ModelSession.h"
#include "model/ZynModel.h"
#include "platform/Document.h"
#include "views/DayTime.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/ViewUpdateHint.h"

namespace {

// The position is the view type number: "list" is 1, "xy" 2, "summary" 3. Reordering the entries
// would change the meaning of numbers that views and the host exchange, so a new type belongs at
// the end.
constexpr const char* kViewTypes[] = {"undef", "list", "xy", "summary", "fullscreen", "fishtank", "alarmdisplay"};
constexpr int kViewTypeCount = static_cast<int>(std::size(kViewTypes));

// Throws like ViewTypeToString when a view reports a number outside the table, so comparing types
// by text can end in an exception.
std::string viewTypeText(QELViewInterface& view) { return WindowsManagerInterface::ViewTypeToString(view.getViewType()); }

}  // namespace

std::string WindowsManagerInterface::ViewTypeToString(int viewType) {
    if (viewType >= 0 && viewType < kViewTypeCount) return kViewTypes[viewType];
    YXO_THROW("WindowsManagerInterface::ViewTypeToString", "unbekannter Viewtyp:" + std::to_string(viewType));
}

// The comparison is exact and case-sensitive: "xy" gives 2, while "XY" or an empty text throws.
int WindowsManagerInterface::StringToViewType(const std::string& text) {
    for (int i = 0; i < kViewTypeCount; ++i) {
        if (text == kViewTypes[i]) return i;
    }
    YXO_THROW("WindowsManagerInterface::StringToViewType", "unbekannter Viewtyp:" + text);
}

ZynWindowsManager::~ZynWindowsManager() = default;

// A host set earlier is destroyed here, so a pointer taken from host() before must not be used
// afterwards.
void ZynWindowsManager::setHost(std::unique_ptr<WindowsHostInterface> host) { m_host = std::move(host); }

// Null comes back both for a null document and for one that does not implement the interface;
// callers have to test the result.
CZynMFCDocInterface* ZynWindowsManager::toDocument(platform::Document* document) const {
    return dynamic_cast<CZynMFCDocInterface*>(document);
}

// --- view descriptions --------------------------------------------------------------------

std::unique_ptr<ViewDescription> ZynWindowsManager::getBestViewDescription(CZynModelInterface* model,
                                                                           std::string unitType) {
    ZynViewDescriptor* descriptor = programViewDescriptor();
    if (!descriptor) return nullptr;
    if (unitType.empty() && model) unitType = model->getUnitType();
    if (unitType.empty()) return nullptr;
    // The order is the preference: all list views are asked for before any XY view. A unit type
    // that has only XY views gets the first of those.
    for (const char* viewType : {"list", "xy"}) {
        std::vector<std::string> names = descriptor->getViews(unitType, viewType);
        if (!names.empty()) return descriptor->getViewDescription(unitType, viewType, names.front());
    }
    ZYN_LOG(LoggerInterface::WARN, "ZynWindowsManager::getBestViewDescription",
            "ViewTyp steht nicht zur Verfügung für Unittyp:" + unitType);
    return nullptr;
}

// Tells the host the next view type and returns the same type as text. With no description the
// answer is "summary", and m_currentName stays as it was.
std::string ZynWindowsManager::chooseFirstView(CZynModelInterface* model, const std::string& unitType) {
    std::unique_ptr<ViewDescription> best = getBestViewDescription(model, unitType);
    if (!best) {
        if (m_host) m_host->setNextViewType(ViewKindSummary);
        return "summary";
    }
    std::string viewType = best->getViewType();
    if (m_host) m_host->setNextViewType(StringToViewType(viewType));
    // Left pending for the new view. A following createNewView must therefore pass an empty
    // description name, or this one is reported as unused and replaced.
    m_currentName = best->getName();
    return viewType;
}

void ZynWindowsManager::prepareFirstView(CZynMFCDocInterface*, const std::string& unitType) {
    if (!m_host) return;
    const std::string path = m_host->openingPath();
    if (path.empty()) return;
    // A model of its own reads the file, so the view type can be chosen without touching the
    // document, which is not even looked at here.
    CZynModel model;
    if (!model.connect(path)) {
        m_host->setNextViewType(ViewKindSummary);
        return;
    }
    std::unique_ptr<DataTable> units = model.getDaObUnits("", true, "");
    // Three outcomes: the unit type is in the file and its best view is chosen; the file lists no
    // units and the summary comes up; other units exist but not this one, and the host's next view
    // type stays unchanged.
    if (units->findRow("Name_CO_Unit", Variant(unitType), 0) != DataTable::notFound) {
        (void)chooseFirstView(&model, unitType);
    } else if (units->getRowCount() == 0) {
        m_host->setNextViewType(ViewKindSummary);
    }
}

// Returns the name of a view description, not a view type. Reading consumes it: a second call
// without a new name logs the warning and returns "ViewUndef".
std::string ZynWindowsManager::getCurrViewType() {
    if (m_currentName == kViewUndef) {
        ZYN_LOG(LoggerInterface::WARN, "ZynWindowsManager::getCurrViewType", "DescriptionView-Name nicht initialisiert.");
    }
    return std::exchange(m_currentName, kViewUndef);
}

// --- opening and closing ------------------------------------------------------------------

bool ZynWindowsManager::createNewView(const std::string& viewType, const std::string& descriptionName,
                                      CZynMFCDocInterface* document) {
    // Converted first, so an unknown type throws before the pending name or the host is changed.
    const int number = StringToViewType(viewType);
    // An empty name keeps whatever is pending; onDocumentActivated relies on this after
    // chooseFirstView.
    if (!descriptionName.empty()) {
        // A name still pending means that no view fetched it since it was set. It is logged and
        // overwritten.
        if (m_currentName != kViewUndef) {
            ZYN_LOG(LoggerInterface::WARN, "ZynWindowsManager::createNewView",
                    "DescriptionView-Name nicht verwendet worden von View.");
        }
        m_currentName = descriptionName;
    }
    if (!m_host) return true;
    // Has to come before newWindow, which makes its view from this type. With neither a given nor
    // an active document no window is made, yet the result is still true.
    m_host->setNextViewType(number);
    platform::Document* target = document ? &document->getDocument() : m_host->activeDocument();
    if (target) m_host->newWindow(*target);
    return true;
}

int ZynWindowsManager::countViewsOfUnitType(CZynMFCDocInterface* document, const std::string& unitType) {
    if (!document) {
        ZYN_LOG(LoggerInterface::WARN, "ZynWindowsManager::countViewsOfUnitType", "ungültiges CDocument übergeben.");
        return -1;
    }
    int n = 0;
    // The comparison adds 1 or 0 per view.
    for (CZynDocViewInterface* v : document->getViews()) n += v->getUnitType() == unitType;
    return n;
}

// Closing a frame can change the document's list of views, so the search starts again on a fresh
// list after each one. The pointers in the set are only compared, not followed, so they may
// outlive their views. A view that stays open is skipped the next time, which ends the loop.
template <typename Match>
void ZynWindowsManager::closeViews(CZynMFCDocInterface* document, Match match) {
    if (!document) return;
    // A closed window may go only later; each view is asked once.
    std::set<CZynDocViewInterface*> asked;
    for (;;) {
        CZynDocViewInterface* next = nullptr;
        for (CZynDocViewInterface* v : document->getViews()) {
            if (!asked.count(v) && match(*v)) {
                next = v;
                break;
            }
        }
        if (!next) return;
        asked.insert(next);
        next->closeFrame();
    }
}

void ZynWindowsManager::closeViewsOfType(CZynMFCDocInterface* document, const std::string& viewType) {
    closeViews(document, [&](CZynDocViewInterface& v) { return viewTypeText(v) == viewType; });
}

void ZynWindowsManager::closeOtherViews(CZynMFCDocInterface* document) {
    if (!m_host || !document || !m_host->hasActiveChild()) return;
    CZynDocViewInterface* active = m_host->activeView();
    // Compares addresses, so other views of the same type and description as the active one are
    // closed too.
    closeViews(document, [&](CZynDocViewInterface& v) { return &v != active; });
}

void ZynWindowsManager::onDocumentActivated(CZynMFCDocInterface* document) {
    if (!document || !m_host) return;
    // The window has not switched to this document yet. The work is put off by a posted command,
    // because the host would otherwise act on another active child.
    if (!m_host->hasActiveChild() || m_host->activeDocument() != &document->getDocument()) {
        m_host->postCommand(kDocumentReady);
        return;
    }
    CZynModelInterface* model = document->getModel();
    if (!model) return;
    const std::string unitType = model->getUnitType();
    if (unitType.empty()) return;
    // A first view is opened only when the model is loaded and no view shows its unit type, so
    // activating the document again does not add windows.
    if (countViewsOfUnitType(document, unitType) < 1 && model->isLoaded()) {
        std::string viewType = chooseFirstView(model, unitType);
        if (viewType != "summary") {
            // The name is empty because chooseFirstView has already left it pending.
            createNewView(viewType, "", document);
            // Runs after the new view was requested, so the document is not left without a window
            // in between.
            if (!document->isSummaryFlag()) closeViewsOfType(document, "summary");
        }
    }
    // Views bound to another unit type than the loaded one go. A view without a unit type is not
    // bound to data and stays.
    closeViews(document, [&](CZynDocViewInterface& v) {
        std::string bound = v.getUnitType();
        return !bound.empty() && bound != unitType;
    });
}

void ZynWindowsManager::ensureSummaryView(CZynMFCDocInterface* document) {
    if (!document) return;
    bool found = false;
    // No early exit: with several summary views each is activated, and the last one ends up in
    // front.
    for (CZynDocViewInterface* v : document->getViews()) {
        if (v->getViewType() == ViewKindSummary) {
            v->activateFrame();
            found = true;
        }
    }
    if (!found) createNewView("summary", "", document);
}

bool ZynWindowsManager::hasOnlySummaryView(CZynMFCDocInterface* document) {
    if (!document) {
        ZYN_LOG(LoggerInterface::WARN, "ZynWindowsManager::hasOnlySummaryView", "ungültiges CDocument übergeben.");
        return false;
    }
    std::vector<CZynDocViewInterface*> views = document->getViews();
    for (CZynDocViewInterface* v : views) {
        if (v->getViewType() != ViewKindSummary) return false;
    }
    // False for a document without views and also for one with two summary views.
    return views.size() == 1;
}

void ZynWindowsManager::closeViewsOfDocument(CZynMFCDocInterface* document) {
    // The summary must be there before the others close, so that the document keeps a window.
    // Types outside the list below, such as "fishtank", stay open.
    ensureSummaryView(document);
    for (const char* type : {"list", "xy", "fullscreen"}) closeViewsOfType(document, type);
}

void ZynWindowsManager::showActiveChild(int command) {
    if (m_host && m_host->hasActiveChild()) m_host->showActiveChild(command);
}

CZynMFCDocInterface* ZynWindowsManager::getActiveDocument() {
    return m_host ? toDocument(m_host->activeDocument()) : nullptr;
}

QELViewInterface* ZynWindowsManager::getActiveQELView() {
    CZynDocViewInterface* view = m_host ? m_host->activeView() : nullptr;
    // Without an active child a null view is normal; with one it means that the child holds no
    // view of this kind, which is worth a warning.
    if (!view && m_host && m_host->hasActiveChild()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynWindowsManager::getActiveQELView",
                "konvertierung von CView nach QELViewInterface fehlgeschlagen.");
    }
    return view;
}

// --- views of a description ---------------------------------------------------------------

bool ZynWindowsManager::activateView(ViewDescriptionInterface& description, bool exact) {
    CZynMFCDocInterface* document = getActiveDocument();
    if (!document || !document->getModel()) return false;
    const std::string unitType = description.getUnitType();
    const std::string name = description.getName();
    const std::string viewType = description.getViewType();
    const std::string variant = description.getTextA();
    // Only the active document is searched, and the first match wins. Unit type and description
    // name must agree in both modes.
    for (CZynDocViewInterface* v : document->getViews()) {
        if (v->getUnitType() != unitType || v->getViewDescriptionName() != name) continue;
        bool match;
        if (exact) {
            match = viewTypeText(*v) == viewType;
        } else {
            // The loose mode also compares the variant. A list description with the variant
            // "fullscreen" is opened by openNewView as type "fullscreen", so such a view has to
            // count as a match here.
            match = v->getViewVariant() == variant &&
                    (viewTypeText(*v) == viewType ||
                     (v->getViewType() == ViewKindFullscreen && viewType == "list" && variant == "fullscreen"));
        }
        if (!match) continue;
        v->activateFrame();
        CViewUpdateHint hint(CViewUpdateHint::Descriptions);
        // Carries the name, so views can tell which description is meant.
        hint.setText(name);
        document->updateAllViews(&hint);
        return true;
    }
    return false;
}

bool ZynWindowsManager::activateMatchingView(ViewDescriptionInterface& description) {
    return activateView(description, false);
}

bool ZynWindowsManager::activateExactView(ViewDescriptionInterface& description) {
    return activateView(description, true);
}

bool ZynWindowsManager::openViews(ViewDescriptionInterface& description) {
    if (activateMatchingView(description)) return true;
    openNewView(description, nullptr);
    return true;
}

void ZynWindowsManager::openNewView(ViewDescriptionInterface& description, CZynMFCDocInterface* document) {
    if (!document) document = getActiveDocument();
    CZynModelInterface* model = document ? document->getModel() : nullptr;
    if (!model) return;
    const std::string unitType = description.getUnitType();
    std::unique_ptr<DataTable> units = model->getDaObUnits(unitType, true, "");
    // If the unit type is already loaded, unit and time range are kept. Otherwise the first unit
    // of the type is loaded with a range of one day, taken from its newest measurement. Either
    // load comes before the window, so the new view meets a model of its own unit type.
    if (model->isLoaded() && model->getUnitType() == unitType) {
        (void)model->load(unitType, model->getUnitName(), model->getSelectFrom(), model->getSelectTo(), false);
    } else {
        std::string unit = units->getRowCount() > 0 ? units->getAsString(0, "Name_Unit", std::string()) : std::string();
        double day = dayOf(orNow(model->getNewestMeasurementTime(unit)));
        (void)model->load(unitType, unit, day, day + 1.0, true);
    }
    std::string viewType = description.getViewType();
    if (viewType == "list" && description.getTextA() == "fullscreen") viewType = "fullscreen";
    createNewView(viewType, description.getName(), document);
}

bool ZynWindowsManager::isViewOpen(ViewDescriptionInterface& description) {
    if (!m_host) return false;
    // Searches every document of the host, unlike activateView, which looks only at the active
    // one.
    for (platform::Document* d : m_host->documents()) {
        CZynMFCDocInterface* document = toDocument(d);
        if (!document) continue;
        for (CZynDocViewInterface* v : document->getViews()) {
            if (viewTypeText(*v) == description.getViewType() && v->getUnitType() == description.getUnitType() &&
                v->getViewDescriptionName() == description.getName()) {
                return true;
            }
        }
    }
    return false;
}

void ZynWindowsManager::closeDocumentsWithPath(const std::string& path, CZynMFCDocInterface* keep) {
    if (!m_host) return;
    std::set<platform::Document*> asked;
    // Same scheme as closeViews: fetch the list again after each close and ask each document once.
    // Paths are compared as plain text, and a null `keep` spares none.
    for (;;) {
        platform::Document* next = nullptr;
        for (platform::Document* d : m_host->documents()) {
            CZynMFCDocInterface* document = toDocument(d);
            if (document && document != keep && !asked.count(d) && document->getPathText() == path) {
                next = d;
                break;
            }
        }
        if (!next) return;
        asked.insert(next);
        m_host->closeDocument(*next);
    }
}

// --- the online document ------------------------------------------------------------------

ZynDocSessionInterface* ZynWindowsManager::getOnlineDocument() {
    // The choice sticks: once a session is held, activating another document does not change it.
    // While there is none, each call tries the active document again.
    if (!m_onlineDocument) {
        if (CZynMFCDocInterface* active = getActiveDocument()) {
            m_onlineDocument = active->getDocSession();
            CZynModelInterface* model = active->getModel();
            m_onlineConnection = model ? model->getConnection() : nullptr;
        }
    }
    return m_onlineDocument;
}

SQLiteDBConnection* ZynWindowsManager::getOnlineConnection() {
    // The connection is filled together with the session, so the session has to be looked up
    // first.
    if (!m_onlineDocument) (void)getOnlineDocument();
    return m_onlineConnection;
}

bool ZynWindowsManager::isOnlineDocument(ZynDocSessionInterface* session) {
    // Only compares and does not pick an online document. Null is never online, even while none is
    // set.
    return session && session == m_onlineDocument;
}

void ZynWindowsManager::releaseOnlineDocument(ZynDocSessionInterface* session) {
    // A session other than the online one is ignored. Neither pointer is owned, so a document has
    // to release itself before it goes away, or they would dangle.
    if (!session || session != m_onlineDocument) return;
    session->setAutoUpdate(false);
    m_onlineDocument = nullptr;
    m_onlineConnection = nullptr;
}

void openDocumentView(platform::Document& document, int viewType) {
    if (auto* views = dynamic_cast<CZynMFCDocInterface*>(&document)) {
        (void)ZynWindowsManager::getInstance()->createNewView(WindowsManagerInterface::ViewTypeToString(viewType), "",
                                                              views);
    }
}
