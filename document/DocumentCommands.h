/*
 * Numbers the document's commands so that handlers can be registered and called by number. The
 * enum is unscoped, so code using the namespace passes a name straight to onCommand or onUpdate,
 * as with SaveDataToDatabase. The values follow no order, but no two are equal.
 */
#pragma once
// The command numbers of the document's commands.

#include "platform/Commands.h"

namespace doccmd {

enum Command : platform::CommandId {
    SelectData = 32771,
    ImportKvfFile = 33102,
    ImportWdFile = 33106,
    DocumentReady = 33247,
    SummaryView = 33249,
    SelectAllData = 33250,
    SelectLastDay = 33251,
    SelectLastWeek = 33252,
    SelectLastMonth = 33253,
    SelectLastYear = 33254,
    RunSqlScript = 33255,
    AutoUpdate = 33258,
    CommentFields = 1825,
    ExportKml = 33342,
    // First and last of a block of 20 numbers, 33112 to 33131; no other command here falls inside
    // it.
    AsciiExportFirst = 33112,
    AsciiExportLast = 33131,
    RecalcCurrentParameters = 33288,
    DataRefit = 33289,
    RestoreOriginalParameters = 33290,
    SaveDataToDatabase = 33340,
    First = 33238,
    Back = 33239,
    Forward = 33240,
    Last = 33241,
    Interval6Hours = 33242,
    Interval1Day = 33243,
    Interval1Week = 33244,
    PreviousMeasurement = 33245,
    NextMeasurement = 33246,
    AccF8 = 33337,
    StartMeasurement = 1828,
    StartMeasurement2 = 33367,
    StopMeasurement = 33256,
    StopMeasurement2 = 1829,
    PanelStopFirst = 33641,
    PanelStopLast = 33643,
    DeleteData = 33480,
    DepthFilterCommand = 408,
    Interval1Hour = 33302,
};

}  // namespace doccmd
