// The document's views in unit macros: stored as "View" elements, rebuilt from them.

#include "document/DocumentLayout.h"

#include <algorithm>
#include <cmath>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "document/DocumentHost.h"
#include "document/DocumentSelection.h"
#include "services/MacroManagerInterface.h"
#include "model/ZynModel.h"
#include "services/ZynParameterPool.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"

namespace {

// Writes the open views into a macro and opens them again from it. storeLayout saves each frame's
// rectangle together with the size of the client area; applyStdMakro prepares the model, has
// openStoredView create one view per element, and closes the earlier views once the first has been
// opened. Rectangles are scaled from the stored client area to the present one. A view to be
// maximised is only noted in m_frameToMaximise during the loop and maximised at the end.
constexpr int kMinimised = 0x20000000;
constexpr int kMaximised = 0x01000000;

// A null field reads as 0, so an element without a state opens as a normal frame.
int intField(const MacroElement& element, const char* field) {
    const Variant v = element.getField(field);
    return v.isNull() ? 0 : v.getAsInt();
}

std::string textField(const MacroElement& element, const char* field) {
    const Variant v = element.getField(field);
    return v.isNull() ? std::string() : v.getAsString();
}

// One direction of a stored rectangle, [from, to), from a client area of `stored` pixels to
// one of `current`: the extent scaled, then the start moved by its own scaled offset.
void scaleSpan(int& from, int& to, int stored, int current) {
    // A macro without a usable client size keeps its pixels as they are, which also avoids
    // dividing by zero.
    if (stored <= 0) return;
    // The cast keeps the fraction; integer division would turn 500 / 1000 into 0.
    const double f = static_cast<double>(current) / stored;
    const double extent = to - from;
    // A span from 100 to 300, taken from 1000 to 2000 pixels, first ends at 500, twice as long;
    // the shift of 100 then makes it 200 to 600. Truncation goes towards zero, so when shrinking
    // to 500 pixels the shift of -49.5 becomes -49 and the span is 51 to 151.
    to = static_cast<int>(std::trunc(extent * f + 0.5 + from));
    const int shift = static_cast<int>(std::trunc(from * f + 0.5 - from));
    from += shift;
    to += shift;
}

}  // namespace

DocumentLayout::DocumentLayout(DocumentHost& host) : m_host(host) {}

// Throws for a null view or a kind outside the known range, so callers need not test the result.
QELViewInterface* DocumentLayout::getViewInterfaceFromCView(CZynDocViewInterface* view) {
    const int type = view ? view->getViewType() : ViewKindUndef;
    if (type < ViewKindList || type > ViewKindAlarmDisplay) {
        ZYN_LOG(LoggerInterface::ERR, "CZyntharDoc::getViewInterfaceFromCView", "unbekannter ViewTyp");
        throw YXOLiteException("CZyntharDoc::getViewInterfaceFromCView", "unbekannter ViewTyp", __FILE__, __LINE__);
    }
    return view;
}

void DocumentLayout::storeLayout(MacroInterface& macro) {
    if (!m_host.hasMainWindow()) return;
    CZynModel* model = m_host.model();
    const auto [clientWidth, clientHeight] = ZynWindowsManager::getInstance()->host()->clientAreaSize();
    // openStoredView can scale the rectangles only against this size, so both must be saved
    // together.
    macro.setClientAreaWidth(clientWidth);
    macro.setClientAreaHeight(clientHeight);
    const std::string unitType = model ? model->getUnitTypeOfUnit("") : std::string();
    // Counts the views actually stored; appended to the type it keeps element names distinct even
    // for two views of the same type.
    int n = 0;
    for (CZynDocViewInterface* view : m_host.viewsDocument().getViews()) {
        if (!view) continue;
        ++n;
        QELViewInterface* face = getViewInterfaceFromCView(view);
        const std::string type = WindowsManagerInterface::ViewTypeToString(face->getViewType());
        MacroElement element(type + std::to_string(n), "View");
        element.setField("viewtype", Variant(type));
        element.setField("pos", Variant(n));
        const FramePlacement p = view->getFramePlacement();
        element.setField("left", Variant(p.left));
        element.setField("top", Variant(p.top));
        element.setField("right", Variant(p.right));
        element.setField("bottom", Variant(p.bottom));
        // The two states are separate bits and may both be set; on opening, minimised is tested
        // first and wins.
        element.setField("minormax", Variant((p.minimised ? kMinimised : 0) | (p.maximised ? kMaximised : 0)));
        // Stored under the English name and translated back on opening, so the macro does not
        // depend on the language in use.
        element.setField("viewdefname",
                         Variant(ZynViewDescriptor::getViewNameEnglish(unitType, type, face->getViewDescriptionName())));
        macro.addMakroElement(element);
    }
}

// `width` and `height` are the client size the rectangles were stored for. The model is prepared
// before any view is opened, and without a model the views are opened all the same.
void DocumentLayout::applyStdMakro(MacroInterface& macro, int width, int height) {
    CZynModel* model = m_host.model();
    CZynMFCDocInterface& document = m_host.viewsDocument();
    const int count = macro.getNumMakroElements();
    m_frameToMaximise = nullptr;
    if (!model) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::applyStdMakro", "Es wurde keine Model zur Verfügung gestellt.");
    } else {
        const std::string unitType = iniStore()->getParamOr("unittype", Variant("null")).getAsString("null");
        // A unit named like its own type is dropped here, so that the test below sees the model
        // after the reset and loads the selected data.
        if ((model->isLoaded() || !model->getUnitName().empty()) && model->getUnitName() == unitType) {
            model->reset();
            m_host.renewTitle();
        }
        if (!model->isLoaded() || model->getUnitName().empty()) (void)m_host.selection().loadSelectedData();
    }
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const MacroElement& element = macro.getMakroElement(i);
        if (element.getType() != "View") continue;
        // A copy taken before the new view exists; it tells which views are old.
        const std::vector<CZynDocViewInterface*> before = document.getViews();
        openStoredView(element, width, height);
        // After the first view of the macro the views there before go (whichever frame the
        // window system made active meanwhile).
        if (first) {
            // Closing one frame may take others along, so the list is fetched again each time and
            // an old pointer is used only while it is still in it.
            for (CZynDocViewInterface* v : before) {
                const std::vector<CZynDocViewInterface*> now = document.getViews();
                if (std::find(now.begin(), now.end(), v) != now.end()) v->closeFrame();
            }
        }
        first = false;
    }
    // Done last because openStoredView restores the active frame before each new view, which would
    // undo an earlier maximising. If several elements ask for it, the last one gets it.
    if (m_frameToMaximise) {
        // It may have closed meanwhile.
        for (CZynDocViewInterface* v : document.getViews()) {
            if (v == m_frameToMaximise) v->maximiseFrame();
        }
    }
    m_frameToMaximise = nullptr;
}

FramePlacement DocumentLayout::scaleStoredRect(FramePlacement r, int width, int height, int currentWidth,
                                               int currentHeight) {
    // Both directions are scaled independently, so the proportions of a frame follow those of the
    // client area.
    scaleSpan(r.left, r.right, width, currentWidth);
    scaleSpan(r.top, r.bottom, height, currentHeight);
    return r;
}

void DocumentLayout::openStoredView(const MacroElement& element, int width, int height) {
    if (!m_host.hasMainWindow()) return;
    CZynModel* model = m_host.model();
    CZynMFCDocInterface& document = m_host.viewsDocument();
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    WindowsHostInterface* host = windows->host();
    // Measured before the new view is created and used below as the target size for its rectangle.
    const auto [currentWidth, currentHeight] = host->clientAreaSize();
    if (CZynDocViewInterface* active = host->activeView()) active->restoreFrame();

    const std::string type = textField(element, "viewtype");
    const std::string unitType = model ? model->getUnitTypeOfUnit("") : std::string();
    const std::string name = ZynViewDescriptor::getViewNameLocalised(unitType, type, textField(element, "viewdefname"));
    const std::vector<CZynDocViewInterface*> before = document.getViews();
    (void)windows->createNewView(type, name, &document);

    // The view just made: the active one, else the one that is new among the document's.
    CZynDocViewInterface* view = host->activeView();
    // An active view that was there before does not count: creation may have failed or left
    // another frame active.
    if (!view || std::find(before.begin(), before.end(), view) != before.end()) {
        view = nullptr;
        for (CZynDocViewInterface* v : document.getViews()) {
            if (std::find(before.begin(), before.end(), v) == before.end()) view = v;
        }
    }
    if (!view) return;
    const int state = intField(element, "minormax");
    if (state & kMinimised) {
        view->minimiseFrame();
    } else if (state & kMaximised) {
        // Its stored rectangle is not applied; only a view that is neither minimised nor maximised
        // is moved.
        m_frameToMaximise = view;
    } else {
        FramePlacement r;
        r.left = intField(element, "left");
        r.top = intField(element, "top");
        r.right = intField(element, "right");
        r.bottom = intField(element, "bottom");
        r = scaleStoredRect(r, width, height, currentWidth, currentHeight);
        view->moveFrame(r.left, r.top, r.right, r.bottom);
    }
}
