#pragma once
// The document that follows the device (the online session), as the main frame's device
// commands use it: whether a data transfer holds its database, telling its views that a
// measurement starts or stops, loading its data and following the unit the device
// reports. A plain database document is served by CDocumentOnlineSession, the program's
// documents with their data model by CZyntharDocOnlineSession.

#include <string>

namespace platform {
class Document;
}

class COnlineSessionInterface {
public:
    virtual ~COnlineSessionInterface() = default;
    virtual platform::Document* getDocument() = 0;
    // A data transfer holds the document's database.
    virtual bool isDatabaseBusy() = 0;
    // Tells the document's views that a measurement starts (true) or stops.
    virtual void updateViews(bool measurementStarts) = 0;
    // Loads the document's data selection when it is not loaded yet.
    virtual void ensureLoaded() = 0;
    // Reloads the document for the unit when its unit type or unit name differs.
    virtual void followUnit(const std::string& unitType, const std::string& unitName) = 0;
};

// A document without data model or views: only the database reservation counts.
class CDocumentOnlineSession : public COnlineSessionInterface {
public:
    explicit CDocumentOnlineSession(platform::Document* document) : m_document(document) {}
    platform::Document* getDocument() override { return m_document; }
    // The database session manager holds a reservation of the document's file.
    bool isDatabaseBusy() override;
    void updateViews(bool) override {}
    void ensureLoaded() override {}
    void followUnit(const std::string&, const std::string&) override {}

private:
    platform::Document* m_document;
};

class CZyntharDoc;

// A document of the program: its views hear of measurements, its data selection is loaded
// on demand, and its model follows the unit the device reports, keeping the time range.
class CZyntharDocOnlineSession : public CDocumentOnlineSession {
public:
    explicit CZyntharDocOnlineSession(CZyntharDoc* document);
    void updateViews(bool measurementStarts) override;
    void ensureLoaded() override;
    void followUnit(const std::string& unitType, const std::string& unitName) override;

private:
    CZyntharDoc* m_zynDocument;
};
