#pragma once
// The receivers of data-change events and the dispatcher that hands events to them.

#include <string>

class DataEvent;
class ZynDocSessionInterface;

// A receiver of data-change events, named by its database file ("*" for every file).
class ZynModelSessionInterface {
public:
    virtual ~ZynModelSessionInterface() = default;
    virtual std::string getSessionName() = 0;
    virtual void reload(DataEvent* event) = 0;
    // The document face of a document session; null for every other session.
    virtual ZynDocSessionInterface* getDocSession() = 0;
};

// The session of a document window, numbered when several show one file.
class ZynDocSessionInterface : public ZynModelSessionInterface {
public:
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string getTitle() = 0;
    // Whether the document's time range follows the device's live data.
    virtual bool getAutoUpdate() { return false; }
    virtual void setAutoUpdate(bool on) {}
    // True while a device transfer writes into the document's database.
    virtual bool isTransferRunning() { return false; }
    // Loads the document's data selection when nothing is loaded yet; true when it loaded.
    virtual bool ensureDataLoaded() { return false; }
    // Tells the document's views that a measurement starts (true) or stops (false).
    virtual void updateViews(bool measurementStarts) {}
};

// The owning face of a calculator that the session handler creates.
class CZynModelCalculatorInterface {
public:
    virtual ~CZynModelCalculatorInterface() = default;
};

class ModelSessionHandlerInterface {
public:
    virtual ~ModelSessionHandlerInterface() = default;
    virtual void registerSession(ZynModelSessionInterface* session) = 0;
    virtual void unregisterSession(ZynModelSessionInterface* session) = 0;
    virtual void processDataChange(ZynModelSessionInterface* source, DataEvent* event) = 0;
};
