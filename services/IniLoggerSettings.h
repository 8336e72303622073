#pragma once
// Lets the logger read "loggersize" and "loggermodulsUsed" from "Qel++.ini" in the user
// data directory (the ini store is created on first use).

void installIniLoggerSettings();
