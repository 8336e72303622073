#pragma once
// Command, window and string ids of the shell.
//
// String ids: the program's string table ids as they stand; the text of a menu item or
// toolbar button of command N is string kCommandText + N, a popup title kPopupText + n,
// and the texts of dialog D are kDialogText + D * 100 + n (n = 0 the title).

#include <cstdint>

#include "platform/Commands.h"

namespace ids {

using platform::CommandId;

// Commands of the framework.
inline constexpr CommandId FileNew = 57600;
inline constexpr CommandId FileOpen = 57601;
inline constexpr CommandId FileClose = 57602;
inline constexpr CommandId FileMruFirst = 57616;
inline constexpr CommandId FileMruLast = 57631;
inline constexpr CommandId AppAbout = 57664;
inline constexpr CommandId AppExit = 57665;
inline constexpr CommandId EditCopy = 57634;
inline constexpr CommandId ViewToolbar = 59392;
inline constexpr CommandId ViewStatusBar = 59393;

// Commands of the main frame.
inline constexpr CommandId ViewCustomize = 126;
inline constexpr CommandId WindowManager = 131;
inline constexpr CommandId Startup = 103;
inline constexpr CommandId AppLookFirst = 205;
inline constexpr CommandId AppLookLast = 219;
inline constexpr CommandId AppLookDefault = 210;
inline constexpr CommandId ViewEditor = 32770;
inline constexpr CommandId OpenViewFirst = 32774;
inline constexpr CommandId AsciiExportFirst = 33112;
inline constexpr CommandId OpenViewLast = 32793;
inline constexpr CommandId OpenView2First = 33000;
inline constexpr CommandId OpenView2Last = 33019;
inline constexpr CommandId OpenView3First = 33312;
inline constexpr CommandId OpenView3Last = 33331;
inline constexpr CommandId LanguageFirst = 33214;
inline constexpr CommandId LanguageLast = 33232;
inline constexpr CommandId Options = 33233;
inline constexpr CommandId ViewMacros = 33303;
inline constexpr CommandId ChangeDeviceType = 33397;
inline constexpr CommandId EnableBasic = 33537;
inline constexpr CommandId EnableAdvanced = 33538;
inline constexpr CommandId DataDirectory = 33564;
inline constexpr CommandId LockToolbars = 33635;
// The Help menu's placeholder, then the manuals.
inline constexpr CommandId ManualFirst = 33487;
inline constexpr CommandId ManualLast = 33496;
inline constexpr CommandId MacroPanelFirst = 1848;
inline constexpr CommandId ExecPendingMakro = 118;
inline constexpr CommandId SingleValueView = 1830;
inline constexpr CommandId AccF8 = 33337;
inline constexpr CommandId FishTank = 33674;
inline constexpr CommandId AlarmDisplay = 33675;

// Commands of the device side of the main frame.
inline constexpr CommandId HideDeviceControl = 104;
inline constexpr CommandId CreateHiddenDeviceControl = 114;
inline constexpr CommandId ClosePanel = 115;
inline constexpr CommandId UnitTypeChanged = 369;
inline constexpr CommandId AutostartMeasurement = 2235;
// The IO output configuration: analogue outputs and relay outputs.
inline constexpr CommandId IOConfigAOut = 2195;
inline constexpr CommandId IOConfigDOut = 2196;
inline constexpr CommandId ConnectWendrik = 33110;
inline constexpr CommandId ConnectKavrelscope = 33272;
inline constexpr CommandId ConnectMendalor = 33341;
inline constexpr CommandId ConnectVeqtal = 33368;
inline constexpr CommandId ConnectGowrin = 33394;
inline constexpr CommandId ViewMeasurementBar = 33311;
inline constexpr CommandId AccF5 = 33334;
inline constexpr CommandId AccF6 = 33335;
inline constexpr CommandId StartDeviceMeasurement = 33343;
inline constexpr CommandId StopDeviceMeasurement = 33344;
inline constexpr CommandId StartDeviceMeasurement3 = 33348;
inline constexpr CommandId StopDeviceMeasurement3 = 33349;
inline constexpr CommandId StartDeviceMeasurement2 = 33352;
inline constexpr CommandId StopDeviceMeasurement2 = 33353;
inline constexpr CommandId StopMeasurement = 1829;
inline constexpr CommandId SetAirPressure = 33345;
inline constexpr CommandId ImportDeviceData = 33347;
inline constexpr CommandId ImportDeviceData2 = 33351;
inline constexpr CommandId CalibrationFirst = 33400;
inline constexpr CommandId CalibrationLast = 33419;
inline constexpr CommandId DeviceActionFirst = 33435;
inline constexpr CommandId DeviceActionLast = 33454;
inline constexpr CommandId ConnectComPort = 33434;
inline constexpr CommandId ConnectionStateButton = 33502;
inline constexpr CommandId ConnectionStateButton2 = 33503;
inline constexpr CommandId ConnectionStateRangeFirst = 33504;
inline constexpr CommandId ConnectionStateRangeLast = 33511;
inline constexpr CommandId DeviceCommand = 33516;
inline constexpr CommandId DeviceCommandFirst = 33517;
inline constexpr CommandId DeviceCommandLast = 33524;
inline constexpr CommandId MeasurementOption = 33369;
inline constexpr CommandId Transmission = 33529;
inline constexpr CommandId Cleaning = 33530;
inline constexpr CommandId ParameterSetFirst = 33608;
inline constexpr CommandId ParameterSetLast = 33627;
inline constexpr CommandId CommentAtStart = 1827;
inline constexpr CommandId Activity = 1853;
// Commands of the document that reach the main frame.
inline constexpr CommandId DocStartMeasurement = 1828;
inline constexpr CommandId DocStartMeasurement2 = 33367;
inline constexpr CommandId DocStopMeasurement = 33256;

// Windows of the main frame.
inline constexpr CommandId StatusPaneDevice = 33501;
// Results that wait for the database or were set aside (shown only then).
inline constexpr CommandId StatusPaneResults = 90990;
inline constexpr CommandId StatusPaneCaps = 59137;
inline constexpr CommandId StatusPaneNum = 59138;
inline constexpr CommandId StatusPaneScroll = 59139;
inline constexpr int FrameTimer = 128;
inline constexpr int FrameTimerMs = 333;

// Strings.
inline constexpr std::uint32_t kCommandText = 100000;
inline constexpr std::uint32_t kPopupText = 170000;
inline constexpr std::uint32_t kDialogText = 1000000;
inline constexpr std::uint32_t commandText(CommandId id) { return kCommandText + id; }
inline constexpr std::uint32_t dialogText(std::uint32_t dialog, std::uint32_t n) { return kDialogText + dialog * 100 + n; }

inline constexpr std::uint32_t StrToolbarStandard = 124;
inline constexpr std::uint32_t StrDocStrings = 130;
inline constexpr std::uint32_t StrWindowsDialog = 131;
inline constexpr std::uint32_t StrNotAvailable = 33421;
inline constexpr std::uint32_t StrStatusPaneWidth = 33501;
inline constexpr std::uint32_t StrCrashText = 33535;
inline constexpr std::uint32_t StrAnotherInstance = 33607;
inline constexpr std::uint32_t StrAskLanguage = 40068;
inline constexpr std::uint32_t StrAskCloseDuringTransfer = 40083;
inline constexpr std::uint32_t StrDefaultDbInvalid = 40084;
inline constexpr std::uint32_t StrAppTitle = 57344;
inline constexpr std::uint32_t StrAllFilesFilter = 61446;
inline constexpr std::uint32_t StrNotQelDatabase = 40073;
inline constexpr std::uint32_t StrWarning = 33532;
inline constexpr std::uint32_t StrSuspendWarning = 33533;
inline constexpr std::uint32_t StrResumeWarning = 33534;
inline constexpr std::uint32_t StrAutostartCountdown = 33562;
// The program's own text: the question before a reported device type replaces the configured one.
inline constexpr std::uint32_t StrAskSwitchUnitType = 90001;
// What the end, the close of a database and a unit change tell of results that wait for a held file.
inline constexpr std::uint32_t StrResultsWaitAtEnd = 90090;
inline constexpr std::uint32_t StrResultsKept = 90091;
inline constexpr std::uint32_t StrEndProgram = 90094;
inline constexpr std::uint32_t StrEndingWindow = 90095;
inline constexpr std::uint32_t StrEndNow = 90096;
inline constexpr std::uint32_t StrClosingWindow = 90097;
inline constexpr std::uint32_t StrChangingWindow = 90098;
inline constexpr std::uint32_t StrResultsOnlyInLog = 90100;
inline constexpr std::uint32_t StrExitCodeTellsLog = 90101;
inline constexpr std::uint32_t StrResultsWithoutDatabase = 90102;
inline constexpr std::uint32_t StrResultsBesideLog = 90163;
inline constexpr std::uint32_t StrResultsWithoutDatabaseBesideLog = 90164;
inline constexpr std::uint32_t StrDatabaseOpenFailed = 40075;

// Dialogs.
inline constexpr std::uint32_t DlgAbout = 100;
inline constexpr std::uint32_t DlgMigrateDBPath = 238;
inline constexpr std::uint32_t DlgCrash = 374;
inline constexpr std::uint32_t DlgLogFull = 372;
inline constexpr std::uint32_t DlgAlerter = 373;
inline constexpr std::uint32_t DlgAutostart = 384;
// The framework's window list (texts: title, Activate, Close window, Cascade, Tile, OK).
inline constexpr std::uint32_t DlgWindows = 131;

}  // namespace ids
