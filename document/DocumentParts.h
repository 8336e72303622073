#pragma once
// The parts a document owns, each over the document's host face: what it shows, its session
// of the file and the device, its imports, comments, recalculation and parameter manager, its
// exports and archive, and its views in unit macros.

#include "document/DocumentArchive.h"
#include "document/DocumentComments.h"
#include "document/DocumentDeviceSession.h"
#include "document/DocumentExport.h"
#include "document/DocumentImport.h"
#include "document/DocumentLayout.h"
#include "document/DocumentParameterManager.h"
#include "document/DocumentRecalc.h"
#include "document/DocumentSelection.h"
#include "document/DocumentTableExport.h"
#include "document/KmzExport.h"

struct DocumentParts {
    explicit DocumentParts(DocumentHost& host)
        : selection(host),
          deviceSession(host),
          import(host),
          comments(host),
          recalc(host),
          parameterManager(host, recalc),
          asciiExport(host),
          tableExport(host),
          kmz(host),
          archive(host),
          layout(host) {}

    // Enters every part's commands into the host's command target.
    void registerCommands() {
        selection.registerCommands();
        deviceSession.registerCommands();
        import.registerCommands();
        comments.registerCommands();
        recalc.registerCommands();
        parameterManager.registerCommands();
        asciiExport.registerCommands();
        kmz.registerCommands();
        archive.registerCommands();
    }

    DocumentSelection selection;
    DocumentDeviceSession deviceSession;
    DocumentImport import;
    DocumentComments comments;
    DocumentRecalc recalc;
    DocumentParameterManager parameterManager;
    DocumentExport asciiExport;
    DocumentTableExport tableExport;
    KmzExport kmz;
    DocumentArchive archive;
    DocumentLayout layout;
};
