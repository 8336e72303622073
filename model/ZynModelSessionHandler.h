#pragma once
// The process-wide dispatcher of data-change events.
//
// Sessions are kept in registration order. An event goes to every session of its database
// file and every session named "*", except the sender. The calculators are created from the
// factories entered at their places, in the order of the places, when the handler is
// constructed; the handler owns them. Other sessions belong to whoever registered them.

#include <compare>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/ModelSession.h"
#include "services/Singleton.h"

class CIOManagerInterface;
class CActiveDeviceInterface;
class CMFCFileMatcher;
class CNLSHelperInterface;

// What the main frame hands to the calculators it lets the handler create.
struct CalculatorContext {
    CIOManagerInterface* ioManager = nullptr;
    CActiveDeviceInterface* activeDevice = nullptr;
    CMFCFileMatcher* fileMatcher = nullptr;
    CNLSHelperInterface* nls = nullptr;
};

// The stages in which the calculators hear an event: the results of every family, then the
// outputs they drive, then the database's maintenance.
enum class CalculatorStage : int { Results = 1, Outputs, Maintenance };

// Where a calculator is created and reached by an event: by stage, then by order within it.
// A family chooses the places of its calculators where it enters them; calculators that
// families share are entered at one place.
struct CalculatorPlace {
    CalculatorStage stage = CalculatorStage::Results;
    int order = 0;
    friend auto operator<=>(const CalculatorPlace&, const CalculatorPlace&) = default;
};

// Thrown when a second factory is entered at a place that has one: the program does not start.
class CalculatorPlaceTaken : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ZynModelSessionHandler : public ModelSessionHandlerInterface, public Singleton<ZynModelSessionHandler> {
public:
    // A calculator derives from CZynModelCalculatorInterface and ZynModelSessionInterface.
    using CalculatorFactory = std::function<CZynModelCalculatorInterface*(const CalculatorContext&)>;
    // Sets the factory of a place (null clears it); read when a handler is constructed. A place
    // that has a factory already throws CalculatorPlaceTaken.
    static void setCalculatorFactory(CalculatorPlace place, CalculatorFactory factory);
    static void clearCalculatorFactories();

    explicit ZynModelSessionHandler(const CalculatorContext& context = {});
    ~ZynModelSessionHandler() override;

    void registerSession(ZynModelSessionInterface* session) override;
    void unregisterSession(ZynModelSessionInterface* session) override;
    // A receiver that throws is logged and skipped; the others still get the event.
    void processDataChange(ZynModelSessionInterface* source, DataEvent* event) override;

    // The sessions of a database file (and those named "*"), in registration order.
    std::vector<ZynModelSessionInterface*> findSessions(const std::string& name);
    const std::vector<ZynModelSessionInterface*>& sessions() const { return m_sessions; }
    const CalculatorContext& context() const { return m_context; }

private:
    void renumber(const std::string& name);
    bool isRegistered(const ZynModelSessionInterface* session) const;

    std::vector<ZynModelSessionInterface*> m_sessions;
    std::vector<std::unique_ptr<CZynModelCalculatorInterface>> m_calculators;
    CalculatorContext m_context;
};
