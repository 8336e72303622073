#pragma once
// The log port's view of the text-result views: the export settings and the column titles
// and units of a unit's "asciiexport" view, read through a temporary model on the program's
// default database.

#include "comm/SerCheck.h"

class CNLSHelperInterface;

class CTextResultViewSource : public CTextResultViewSourceInterface {
public:
    explicit CTextResultViewSource(CNLSHelperInterface* nls) : m_nls(nls) {}
    TextResultColumns getTextResultColumns(const std::string& unitType, const std::string& viewName) override;

private:
    CNLSHelperInterface* m_nls;
};
