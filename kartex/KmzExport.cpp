/*
 * Turns a measurement table into a KMZ archive in a fixed order: the target name is checked, a
 * cursor for the unit type is made and searched for a positioned point, and only then is a
 * temporary file created. The KML text grows in memory while styles, placemarks and the legend are
 * given the same open archive, and it is added after them. The archive has to be closed before the
 * temporary file is renamed over the target; leaving earlier lets TempFile delete it.
 */
#include "kartex/KmzExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <vector>

#include "kartex/Data.h"
#include "kartex/ElementFactory.h"
#include "kartex/KmlElements.h"
#include "kartex/ZipFile.h"
#include "model/ExportContainerInterface.h"
#include "services/NLSHelper.h"

namespace kartex {
namespace {

std::string systemError(int error) { return std::strerror(error); }

// A new file beside the target, removed again unless it was moved over the target.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        // mkstemp replaces the six X's in place, so it needs a writable, terminated buffer:
        // "a/b.kmz" becomes "a/b.kmz.tmp" plus six characters. Staying in the target's folder
        // keeps the later rename within one folder.
        std::vector<char> name(target.begin(), target.end());
        const std::string suffix = ".tmpXXXXXX";
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            // m_path stays empty, which is how the caller recognises the failure; errno is saved
            // before another call can change it.
            m_error = errno;
            return;
        }
        ::close(fd);
        m_path = name.data();
    }
    ~TempFile() {
        if (!m_path.empty()) std::remove(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return m_path; }
    int error() const { return m_error; }
    // Moves the file over the target; false with errno set.
    bool commit(const std::string& target) {
        if (std::rename(m_path.c_str(), target.c_str()) != 0) return false;
        // The temporary name is gone after the rename; an empty path tells the destructor to
        // remove nothing.
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    int m_error = 0;
};

// Why `path` cannot be the target of an export; empty when it can.
std::string checkTarget(const std::string& path) {
    if (path.empty()) return "No file name was given for the KMZ file.";
    // A trailing slash is refused even when no such folder exists; stat finds existing folders
    // named without one. A failing stat, as for a new file, is no objection.
    if (path.back() == '/') return "The KMZ file name names a folder: " + path;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "The KMZ file name names a folder: " + path;
    return {};
}

// Whether a point of the cursor has a longitude and a latitude.
bool hasPositionedPoint(CDataInterface& data) {
    for (unsigned i = 0; i < data.getCount(); ++i) {
        data.setIndex(i);
        // Moves the shared cursor and leaves it on the point found, so later loops must set their
        // own index.
        if (!std::isnan(data.getLongitude()) && !std::isnan(data.getLatitude())) return true;
    }
    return false;
}

// The document and the pictures into the open archive; `data` is the points' cursor (none for a
// unit type the library does not know: the document then holds no folder).
void writeDocument(const CElementFactory& factory, CDataInterface* data, const std::string& path, CZipFile& zip) {
    std::stringstream kml;
    // Numbers need '.' as decimal point and no digit grouping, whatever global locale the program
    // has set.
    kml.imbue(std::locale::classic());
    CWinNLSHelper nls;
    {
        CKmlFile document(path, kml, 0, &nls);
        if (data) {
            {
                // The folder's block ends before the legend is made, and the document's block ends
                // before the text is taken from the stream.
                CKmlFolder folder(kml, document.getChildIndent(), data);
                const int indent = folder.getChildIndent();
                for (unsigned i = 0; i < data->getCount(); ++i) {
                    data->setIndex(i);
                    // A point lacking either coordinate gets neither style nor placemark, but the
                    // loop goes on with the next.
                    if (std::isnan(data->getLongitude()) || std::isnan(data->getLatitude())) continue;
                    if (auto style = factory.createStyle(kml, indent, data, &zip)) style->write();
                    if (auto placemark = factory.createPlacemark(kml, indent, data, &zip)) placemark->write();
                }
                folder.write();
            }
            if (auto legend = factory.createScreenOverlay(kml, document.getChildIndent(), data, &zip)) {
                legend->write();
            }
        }
        document.write();
    }
    const std::string text = kml.str();
    // The result can be ignored here: a failed entry is remembered by the archive and makes its
    // close() return false.
    zip.addFile("Qel.kml", text.data(), static_cast<int>(text.size()));
}

}  // namespace

int exportKmz(const CExportContainerInterface* container, std::string& error) noexcept {
    error.clear();
    if (!container) {
        error = "No data were given to export.";
        return NoContainer;
    }
    try {
        const std::string path = container->getFilePath();
        error = checkTarget(path);
        if (!error.empty()) return WriteFailed;
        const CElementFactory factory(container->getExportForm());
        const std::unique_ptr<CDataInterface> data = factory.createData(container);
        // Without a cursor there are no points to check, so an unknown unit type passes on to the
        // writing.
        if (data && !hasPositionedPoint(*data)) {
            error = "No measurement has a position (longitude and latitude): no KMZ file was written.";
            return NoPositions;
        }
        TempFile temp(path);
        if (temp.path().empty()) {
            error = "The KMZ file cannot be created in the folder of " + path + ": " + systemError(temp.error());
            return WriteFailed;
        }
        bool written = false;
        {
            // Declared after `temp` and in its own block, so the archive is closed before the file
            // is renamed or removed, also when an exception unwinds.
            CZipFile zip(temp.path());
            if (!zip.isOpen()) {
                error = "The KMZ file cannot be created: " + path;
                return WriteFailed;
            }
            writeDocument(factory, data.get(), path, zip);
            // Closed explicitly because the destructor would drop the result, and a truncated
            // archive could then replace a good file.
            written = zip.close();
        }
        if (!written) {
            error = "The KMZ file could not be written completely: " + path;
            return WriteFailed;
        }
        if (!temp.commit(path)) {
            error = "The KMZ file cannot be replaced: " + path + ": " + systemError(errno);
            return WriteFailed;
        }
        return Ok;
    } catch (const std::exception& e) {
        error = std::string("The KMZ export failed: ") + e.what();
    } catch (...) {
        error = "The KMZ export failed.";
    }
    return Failed;
}

}  // namespace kartex
