/*
 * Passes a data-change event from one session to the others on the same database file and numbers
 * the titles of documents that share a file. Factories are entered per place in a static table,
 * which the constructor runs through once, so a factory entered later has no effect on a handler
 * already built. Registration, removal, renumbering and dispatch all work on one list of raw
 * session pointers, from which findSessions picks by full path or by the wildcard name.
 */
#include "model/ZynModelSessionHandler.h"

#include <algorithm>
#include <map>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "model/DataEvent.h"

namespace {
constexpr const char* kSessionSuffix = " (Session";

// A function-local static is built on first call, so factories can be entered during static
// initialisation of other source files. The map keeps its keys sorted, which gives the constructor
// its order of places.
std::map<CalculatorPlace, ZynModelSessionHandler::CalculatorFactory>& factories() {
    static std::map<CalculatorPlace, ZynModelSessionHandler::CalculatorFactory> f;
    return f;
}

// Cutting the old suffix first keeps renumber from stacking them: "Run (Session 2)" becomes "Run"
// before a new number is added.
std::string withoutSessionSuffix(std::string title) {
    auto pos = title.find(kSessionSuffix);
    if (pos != std::string::npos) title.erase(pos);
    return title;
}
}  // namespace

void ZynModelSessionHandler::setCalculatorFactory(CalculatorPlace place, CalculatorFactory factory) {
    if (!factory) {
        factories().erase(place);
        return;
    }
    // emplace leaves an existing entry untouched, so the factory entered first stays in place when
    // this throws.
    if (!factories().emplace(place, std::move(factory)).second) {
        throw CalculatorPlaceTaken("calculator place taken twice: stage " +
                                   std::to_string(static_cast<int>(place.stage)) + ", order " +
                                   std::to_string(place.order));
    }
}

void ZynModelSessionHandler::clearCalculatorFactories() { factories().clear(); }

ZynModelSessionHandler::ZynModelSessionHandler(const CalculatorContext& context) : m_context(context) {
    int position = 0;
    for (const auto& [place, make] : factories()) {
        // Counts factories that yield nothing as well, so the logged position is the rank among
        // the places and not an index into m_calculators.
        ++position;
        std::unique_ptr<CZynModelCalculatorInterface> calc(make(m_context));
        if (!calc) continue;
        auto* session = dynamic_cast<ZynModelSessionInterface*>(calc.get());
        if (!session) {
            ZYN_LOG(LoggerInterface::ERR, "ZynModelSessionHandler::ZynModelSessionHandler",
                    "Rechner ohne Session-Schnittstelle in Position " + std::to_string(position));
            continue;
        }
        // Moving the unique_ptr does not move the calculator itself, so the session pointer taken
        // above stays valid for registration.
        m_calculators.push_back(std::move(calc));
        registerSession(session);
    }
}

ZynModelSessionHandler::~ZynModelSessionHandler() {
    // Only the calculators belong to the handler; documents and device controls unregister
    // themselves and are deleted by their owners.
    m_sessions.clear();
    // With the session list already empty, a calculator that unregisters itself while being
    // destroyed returns at the isRegistered test and no renumbering calls into it.
    m_calculators.clear();
}

bool ZynModelSessionHandler::isRegistered(const ZynModelSessionInterface* session) const {
    return std::find(m_sessions.begin(), m_sessions.end(), session) != m_sessions.end();
}

std::vector<ZynModelSessionInterface*> ZynModelSessionHandler::findSessions(const std::string& name) {
    // A session without a file (a tox-test session before or after its document) names none.
    if (name.empty()) return {};
    const std::string target = name == "*" ? name : FileHelper::getFullPath(name);
    std::vector<ZynModelSessionInterface*> found;
    for (ZynModelSessionInterface* s : m_sessions) {
        std::string n = s->getSessionName();
        if (n == "*") {
            found.push_back(s);
            continue;
        }
        if (n.empty()) continue;  // a session without a file matches no file
        // Both sides go through getFullPath, so different spellings of one path can match.
        if (FileHelper::getFullPath(n) == target) found.push_back(s);
    }
    return found;
}

// Numbers follow registration order. With three documents open, closing the second turns "(Session
// 3)" into "(Session 2)"; when one document remains, it loses its suffix.
void ZynModelSessionHandler::renumber(const std::string& name) {
    std::vector<ZynDocSessionInterface*> docs;
    for (ZynModelSessionInterface* s : findSessions(name)) {
        if (ZynDocSessionInterface* d = s->getDocSession()) docs.push_back(d);
    }
    if (docs.size() == 1) {
        docs.front()->setTitle(withoutSessionSuffix(docs.front()->getTitle()));
        return;
    }
    int k = 0;
    for (ZynDocSessionInterface* d : docs) {
        d->setTitle(withoutSessionSuffix(d->getTitle()) + kSessionSuffix + " " + std::to_string(++k) + ")");
    }
}

void ZynModelSessionHandler::registerSession(ZynModelSessionInterface* session) {
    if (!session || isRegistered(session)) return;
    m_sessions.push_back(session);
    renumber(session->getSessionName());
}

void ZynModelSessionHandler::unregisterSession(ZynModelSessionInterface* session) {
    if (!session || !isRegistered(session)) return;
    // Removed before renumbering so that the leaving document is not counted. The session must
    // still be alive here, as its name is read afterwards.
    m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
    renumber(session->getSessionName());
}

void ZynModelSessionHandler::processDataChange(ZynModelSessionInterface* source, DataEvent* event) {
    const char* fn = "ZynModelSessionHandler::processDataChange";
    if (!event || !event->hasUnitName()) return;
    if (!source) YXO_THROW(fn, "Uninitialisiertes Dokument übergeben");
    if (!isRegistered(source)) return;

    if (event->getDBPath().empty()) event->setDBPath(FileHelper::getFullPath(source->getSessionName()));
    // The receivers are fixed before the first reload.
    const std::vector<ZynModelSessionInterface*> receivers = findSessions(event->getDBPath());
    for (ZynModelSessionInterface* s : receivers) {
        if (s == source || !isRegistered(s)) continue;  // skip sessions gone since the dispatch began
        // Declared outside the try block so that both handlers can log it; it is still empty if
        // getSessionName itself throws.
        std::string name;
        try {
            name = s->getSessionName();
            s->reload(event);
        } catch (const std::exception& e) {
            ZYN_LOG(LoggerInterface::ERR, fn, "Fehler in Session '" + name + "': " + e.what());
        } catch (...) {
            ZYN_LOG(LoggerInterface::ERR, fn, "Unbekannter Fehler in Session '" + name + "'");
        }
    }
}
