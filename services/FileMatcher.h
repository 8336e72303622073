#pragma once
// Lists the entries (files and directories) that match a wildcard path such as
// "/opt/qelpp/*.pdf", sorted by name.

#include <string>
#include <vector>

class CFileMatcherInterface {
public:
    virtual ~CFileMatcherInterface() = default;
    virtual std::vector<std::string> match(const std::string& pattern) = 0;
};

class CMFCFileMatcher : public CFileMatcherInterface {
public:
    std::vector<std::string> match(const std::string& pattern) override;
};
