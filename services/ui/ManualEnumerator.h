#pragma once
// The PDF manuals beside the program, numbered with menu command ids, opened with the
// desktop's viewer (never through a shell).

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CManualEnumeratorInterface {
public:
    virtual ~CManualEnumeratorInterface() = default;
    virtual std::vector<std::pair<unsigned, std::string>> getManuals() = 0;
    virtual std::string getManualName(unsigned id) = 0;
    // 0 opened; 1 unknown id or no program directory; 2 the file is not there; 3 no
    // application opened it.
    virtual int openManual(unsigned id) = 0;
};

class CMFCManualEnumerator : public CManualEnumeratorInterface {
public:
    using Opener = std::function<bool(const std::string& path)>;

    // Lists the "*.pdf" files of `dir` (default: the executable's directory) by name and
    // gives them the ids from `firstId` to `lastId`.
    CMFCManualEnumerator(unsigned firstId, unsigned lastId, std::string dir = std::string(), Opener opener = nullptr);

    std::vector<std::pair<unsigned, std::string>> getManuals() override;
    std::string getManualName(unsigned id) override;
    int openManual(unsigned id) override;

    // QDesktopServices::openUrl of the local file.
    static bool openWithDesktop(const std::string& path);

private:
    std::map<unsigned, std::string> m_manuals;
    std::string m_dir;
    Opener m_opener;
};
