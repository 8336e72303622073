// The document's views in unit macros: stored as "View" elements, rebuilt from them.

#include <algorithm>
#include <cmath>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "document/ZyntharDoc.h"
#include "model/ZynModel.h"
#include "services/ZynParameterPool.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"

namespace {

constexpr int kMinimised = 0x20000000;
constexpr int kMaximised = 0x01000000;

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
    if (stored <= 0) return;
    const double f = static_cast<double>(current) / stored;
    const double extent = to - from;
    to = static_cast<int>(std::trunc(extent * f + 0.5 + from));
    const int shift = static_cast<int>(std::trunc(from * f + 0.5 - from));
    from += shift;
    to += shift;
}

}  // namespace

QELViewInterface* CZyntharDoc::getViewInterfaceFromCView(CZynDocViewInterface* view) {
    const int type = view ? view->getViewType() : ViewKindUndef;
    if (type < ViewKindList || type > ViewKindAlarmDisplay) {
        ZYN_LOG(LoggerInterface::ERR, "CZyntharDoc::getViewInterfaceFromCView", "unbekannter ViewTyp");
        throw YXOLiteException("CZyntharDoc::getViewInterfaceFromCView", "unbekannter ViewTyp", __FILE__, __LINE__);
    }
    return view;
}

bool CZyntharDoc::hasSummaryView() {
    for (CZynDocViewInterface* v : m_views) {
        if (v->getViewType() == ViewKindSummary) return true;
    }
    return false;
}

void CZyntharDoc::storeLayout(MacroInterface& macro) {
    if (!hasMainWindow()) return;
    const auto [clientWidth, clientHeight] = ZynWindowsManager::getInstance()->host()->clientAreaSize();
    macro.setClientAreaWidth(clientWidth);
    macro.setClientAreaHeight(clientHeight);
    const std::string unitType = m_model ? m_model->getUnitTypeOfUnit("") : std::string();
    int n = 0;
    for (CZynDocViewInterface* view : m_views) {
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
        element.setField("minormax", Variant((p.minimised ? kMinimised : 0) | (p.maximised ? kMaximised : 0)));
        element.setField("viewdefname",
                         Variant(ZynViewDescriptor::getViewNameEnglish(unitType, type, face->getViewDescriptionName())));
        macro.addMakroElement(element);
    }
}

void CZyntharDoc::applyStdMakro(MacroInterface& macro, int width, int height) {
    const int count = macro.getNumMakroElements();
    m_frameToMaximise = nullptr;
    if (!m_model) {
        ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::applyStdMakro", "Es wurde keine Model zur Verfügung gestellt.");
    } else {
        const std::string unitType = iniStore()->getParamOr("unittype", Variant("null")).getAsString("null");
        if ((m_model->isLoaded() || !m_model->getUnitName().empty()) && m_model->getUnitName() == unitType) {
            m_model->reset();
            setTitleText(m_baseTitle);
        }
        if (!m_model->isLoaded() || m_model->getUnitName().empty()) (void)loadSelectedData();
    }
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const MacroElement& element = macro.getMakroElement(i);
        if (element.getType() != "View") continue;
        const std::vector<CZynDocViewInterface*> before = m_views;
        openStoredView(element, width, height);
        // After the first view of the macro the views there before go (whichever frame the
        // window system made active meanwhile).
        if (first) {
            for (CZynDocViewInterface* v : before) {
                if (std::find(m_views.begin(), m_views.end(), v) != m_views.end()) v->closeFrame();
            }
        }
        first = false;
    }
    if (m_frameToMaximise) {
        // It may have closed meanwhile.
        for (CZynDocViewInterface* v : m_views) {
            if (v == m_frameToMaximise) v->maximiseFrame();
        }
    }
    m_frameToMaximise = nullptr;
}

FramePlacement CZyntharDoc::scaleStoredRect(FramePlacement r, int width, int height, int currentWidth,
                                            int currentHeight) {
    scaleSpan(r.left, r.right, width, currentWidth);
    scaleSpan(r.top, r.bottom, height, currentHeight);
    return r;
}

void CZyntharDoc::openStoredView(const MacroElement& element, int width, int height) {
    if (!hasMainWindow()) return;
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    WindowsHostInterface* host = windows->host();
    const auto [currentWidth, currentHeight] = host->clientAreaSize();
    if (CZynDocViewInterface* active = host->activeView()) active->restoreFrame();

    const std::string type = textField(element, "viewtype");
    const std::string unitType = m_model ? m_model->getUnitTypeOfUnit("") : std::string();
    const std::string name = ZynViewDescriptor::getViewNameLocalised(unitType, type, textField(element, "viewdefname"));
    const std::vector<CZynDocViewInterface*> before = m_views;
    (void)windows->createNewView(type, name, this);

    // The view just made: the active one, else the one that is new among the document's.
    CZynDocViewInterface* view = host->activeView();
    if (!view || std::find(before.begin(), before.end(), view) != before.end()) {
        view = nullptr;
        for (CZynDocViewInterface* v : m_views) {
            if (std::find(before.begin(), before.end(), v) == before.end()) view = v;
        }
    }
    if (!view) return;
    const int state = intField(element, "minormax");
    if (state & kMinimised) {
        view->minimiseFrame();
    } else if (state & kMaximised) {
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
