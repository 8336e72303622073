#pragma once
// What a part of the document reaches of it: the model of its file, what the program handed
// it, its face towards its views, its commands, and the parts the others ask.

#include <string>

class CZynMFCDocInterface;
class CZynModel;
class DocumentDeviceSession;
class DocumentDialogsInterface;
class DocumentSelection;
class ZynDocSessionInterface;
struct DocumentShellHooks;
namespace platform {
class CommandTarget;
}

class DocumentHost {
public:
    // Null only while the document is made or ended.
    virtual CZynModel* model() = 0;
    virtual DocumentDialogsInterface* dialogs() const = 0;
    virtual const DocumentShellHooks& shellHooks() const = 0;
    // Whether a main window hosts the document's views.
    virtual bool hasMainWindow() const = 0;
    // The document as its views and the windows manager see it.
    virtual CZynMFCDocInterface& viewsDocument() = 0;
    virtual ZynDocSessionInterface* docSession() = 0;
    // Where a part enters its commands.
    virtual platform::CommandTarget& commands() = 0;
    // The database path (UTF-8).
    virtual const std::string& pathText() const = 0;
    // Every view rebuilds its columns.
    virtual void refreshAllViews() = 0;
    // What follows a change of the model (true when the unit type changed).
    virtual void onModelChanged(bool unitTypeChanged) = 0;
    // The title set again from its base (the model's unit named anew).
    virtual void renewTitle() = 0;
    virtual DocumentDeviceSession& deviceSession() = 0;
    virtual DocumentSelection& selection() = 0;

protected:
    ~DocumentHost() = default;
};
