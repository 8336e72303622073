// The families of per-unit data lists register here.

#include "DBCommon/SQLiteDBFacade.h"

void registerUnitDataLists(SQLiteDBFacade&) {}
