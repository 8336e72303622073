#pragma once
// The WARN dump of an exception that a model absorbs into a failure value.

class YXOLiteException;

void dumpAbsorbedException(const YXOLiteException& e);
