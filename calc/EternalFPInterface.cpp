/*
 * Keeps the store in one plain pointer, null at start.
 */
#include "calc/EternalFPInterface.h"

namespace {
EternalFPInterface* g_store = nullptr;
}  // namespace

EternalFPInterface* getEternalFP() { return g_store; }

void setEternalFP(EternalFPInterface* store) { g_store = store; }
