/*
 * Writes and reads whole parameter dump files and decides whether a dump fits a unit.
 * checkParaDumpForUnit decodes the dump, loads the unit's layout and lets imageLayoutMismatch
 * compare the two. That check and serialOfImage both take their place from serialOffsetForImage,
 * so they agree on where the serial number lies. A file that readParaDumpFile accepts has passed
 * the size limit only, not the layout check.
 */
#include "parameters/ParaDumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "DBCommon/YXOLiteException.h"
#include "parameters/ParamConfigs.h"
#include "parameters/SchemaListe.h"
#include "services/SettingsFile.h"

namespace {

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string sysError(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

bool writeParaDumpFile(const std::string& path, const std::string& dump, std::string* error) {
    namespace fs = std::filesystem;
    fs::path target(path);
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary file lies in the target's folder because rename replaces a file in one step
    // only within a file system: /data/a.prm gets the template /data/.a.prm.XXXXXX.
    std::string tmpl = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the final name into its argument, hence the writable, zero-terminated copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(error, sysError("Datei kann nicht angelegt werden", tmpl));
    ::close(fd);
    std::string tmp(name.data());
    // mkstemp creates the file for its owner alone; chmod lets others read it before it takes the
    // target's name.
    if (!writeBinaryFile(tmp, dump) || ::chmod(tmp.c_str(), 0644) != 0) {
        // Built before unlink, which may overwrite errno.
        std::string why = sysError("Datei kann nicht geschrieben werden", tmp);
        ::unlink(tmp.c_str());
        return fail(error, why);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string why = sysError("Datei kann nicht ersetzt werden", path);
        ::unlink(tmp.c_str());
        return fail(error, why);
    }
    // Flushes the folder entry changed by the rename. The target is already replaced, so a failure
    // here is not reported.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool readParaDumpFile(const std::string& path, std::string& dump, std::string* error) {
    dump.clear();
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // Refuses a huge file before reading it. Without a size, as for a missing file, readBinaryFile
    // finds the reason.
    if (!ec && size > MaxParaDumpFileSize)
        return fail(error, "Datei ist zu groß für einen Parameterdump: '" + path + "'");
    FileReadResult r = readBinaryFile(path, dump);
    if (r != FileReadResult::Ok) {
        dump.clear();
        return fail(error, sysError(r == FileReadResult::Missing ? "Datei kann nicht geöffnet werden"
                                                                 : "Datei kann nicht gelesen werden",
                                    path));
    }
    // Catches a file whose size was unknown above or that grew in between.
    if (dump.size() > MaxParaDumpFileSize) {
        dump.clear();
        return fail(error, "Datei ist zu groß für einen Parameterdump: '" + path + "'");
    }
    return true;
}

int serialOffsetForImage(std::size_t size, int dumpFormat) {
    if (size == 4096 || size == 16384 || size == 24576 || (size == 8192 && dumpFormat == CParaDumpBuilder::TextLines))
        return 18;
    // The number takes bytes 1520 and 1521, so an image needs at least 1522 bytes here.
    return size > 1521 ? 1520 : -1;
}

unsigned serialOfImage(const std::string& image, int dumpFormat) {
    int at = serialOffsetForImage(image.size(), dumpFormat);
    if (at < 0) return 0;
    // Goes through unsigned char so that bytes above 127 are not sign-extended: 0x12, 0xF4 gives
    // 0x12F4 = 4852.
    auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(image[static_cast<std::size_t>(i)])); };
    return (byte(at) << 8) | byte(at + 1);
}

std::string imageLayoutMismatch(const SchemaListe& layout, std::size_t imageSize, int dumpFormat) {
    std::size_t needed = layout.coveredBytes();
    if (imageSize < needed)
        return "Parameterabbild mit " + std::to_string(imageSize) + " Byte, das Layout braucht " + std::to_string(needed);
    const SchemaEntry* serial = layout.findEntry("serial");
    int at = serialOffsetForImage(imageSize, dumpFormat);
    // An image without a serial number yields -1 and so fails a layout that has the entry at a
    // real offset.
    if (serial && serial->offset != at)
        return "Parameterabbild mit " + std::to_string(imageSize) + " Byte passt nicht zum Layout des Geräts";
    return {};
}

ParaDumpContent checkParaDumpForUnit(const std::string& dump, const std::string& unitType) {
    ParaDumpContent c = readParaDump(dump);
    if (!c.ok()) return c;
    std::string text = paramConfigText(unitType);
    SchemaListe layout;
    try {
        layout.loadFromString(text);
        c.error = layout.size() == 0 ? "kein Parameterlayout für '" + unitType + "'"
                                     : imageLayoutMismatch(layout, c.data.size(), c.format);
    } catch (const YXOLiteException& e) {
        c.error = e.what();
    }
    if (!c.ok()) c.data.clear();
    return c;
}
