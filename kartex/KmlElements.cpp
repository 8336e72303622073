/*
 * Writes nested KML elements line by line to one shared stream and adds their pictures to the
 * archive on the way. Elements read the current point both when made and in write, so the data's
 * cursor must not move in between. The point's index ties a placemark to its style and the style
 * to its icon. Children must be destroyed before their parent, or the closing tags come out in the
 * wrong order. Without data, placemark, style and overlay write nothing, while document and folder
 * still write their tags.
 */
#include "kartex/KmlElements.h"

#include <cstdio>
#include <sstream>

#include "kartex/Data.h"
#include "kartex/Images.h"
#include "kartex/KmlText.h"
#include "kartex/ZipFile.h"
#include "services/NLSHelper.h"

namespace {

using kmltext::escape;

// The classic locale keeps the decimal sign a point whatever the global locale is. The stream's
// default of six significant digits applies: 1234.567 becomes 1234.57.
std::string number(double value) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << value;
    return s.str();
}

std::string iconName(const CDataInterface& data) { return std::to_string(data.getIndex()) + ".gif"; }

}  // namespace

// The sum must not be negative, since the cast would turn it into a huge count.
void CKmlFileInterface::line(int own, const std::string& text) {
    m_out << std::string(static_cast<size_t>(m_indent + own), ' ') << text << '\n';
}

void CKmlFileInterface::store(const CImageInterface& picture, const std::string& name, CZipFileInterface* zip) {
    int length = 0;
    const unsigned char* bytes = picture.getImage(length);
    // Without an archive or bytes no file is added, but the elements still write their href.
    if (zip && bytes && length != 0) zip->addFile(name, bytes, length);
}

CKmlFile::CKmlFile(const std::string& archivePath, std::ostream& out, int indent, CNLSHelperInterface* nls)
    : CKmlFileInterface(out, indent) {
    // Both separators count; a bare name stays whole, and a path ending in a separator gives an
    // empty name.
    const auto separator = archivePath.find_last_of("/\\");
    std::string name = separator == std::string::npos ? archivePath : archivePath.substr(separator + 1);
    // Paths are UTF-8 here already; only a name that is not goes through the code page.
    if (nls && !kmltext::isUtf8(name)) name = nls->acpToUtf8(name);
    line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    line(0, R"(<kml xmlns="http://www.opengis.net/kml/2.2"> )");
    line(2, "<Document> ");
    line(4, "<name>" + escape(name) + "</name>");
}

CKmlFile::~CKmlFile() {
    line(2, "</Document>");
    line(0, "</kml>");
}

CKmlFolder::CKmlFolder(std::ostream& out, int indent, const CDataInterface* data)
    : CKmlFileInterface(out, indent, data) {
    std::fprintf(stderr, "\n%u: [%s]\n", static_cast<unsigned>(indent),
                 std::string(static_cast<size_t>(indent), ' ').c_str());
    // Escaped once for two places; quotes are replaced as well, so the title also fits inside the
    // id attribute.
    const std::string title = escape(data ? data->getFolderTitle() : "Measurements");
    line(0, "<Folder id=\"" + title + "\">");
    line(2, "<name>" + title + "</name>");
}

CKmlFolder::~CKmlFolder() { line(0, "</Folder>"); }

CWDPlacemark::CWDPlacemark(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface*)
    : CKmlFileInterface(out, indent, data) {
    if (!m_data) return;
    line(0, "<Placemark>");
    line(2, "<name>" + number(m_data->getTotal()) + " " + escape(m_data->getValueDimension(0)) + "</name>");
    // Must match the id that CStyle writes for the same point: index 3 links to #QELStyle3.
    line(2, "<styleUrl>#QELStyle" + std::to_string(m_data->getIndex()) + "</styleUrl>");
}

void CWDPlacemark::write() {
    if (!m_data) return;
    std::ostringstream coordinates;
    coordinates.imbue(std::locale::classic());
    // The default six digits would cut 11.5754321 to 11.5754, a shift of a few metres; twelve keep
    // it whole.
    coordinates.precision(12);
    // KML expects longitude before latitude; the final 0 is the altitude.
    coordinates << m_data->getLongitude() << ',' << m_data->getLatitude() << ",0";
    line(2, "<Point>");
    line(4, "<coordinates>" + coordinates.str() + "</coordinates>");
    line(2, "</Point>");
}

CWDPlacemark::~CWDPlacemark() {
    if (m_data) line(0, "</Placemark>");
}

// The picture is used only inside this constructor and no reference to it is kept, so the derived
// classes can pass a temporary. The Style element stays open for write to add the balloon.
CStyle::CStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip,
               const CImageInterface& picture, Balloon balloon)
    : CKmlFileInterface(out, indent, data), m_balloon(balloon) {
    if (!m_data) return;
    const std::string icon = iconName(*m_data);
    store(picture, icon, zip);
    line(0, "<Style id =\"QELStyle" + std::to_string(m_data->getIndex()) + "\">");
    line(2, "<IconStyle>");
    line(4, "<scale>0.6</scale>");
    line(4, "<Icon>");
    line(6, "<href>" + icon + "</href>");
    line(4, "</Icon>");
    line(2, "</IconStyle>");
}

// The balloon is HTML inside a CDATA section: its texts are escaped as well, so that neither
// markup in a title nor "]]>" can end the section or break the table.
void CStyle::write() {
    if (!m_data) return;
    const CDataInterface& d = *m_data;
    // Only the title is escaped here, so callers must escape texts in the value themselves; doing
    // it twice would show entity names in the balloon.
    const auto row = [this](const std::string& title, const std::string& value) {
        line(10, "<tr><td>" + escape(title) + ":</td><td>" + value + "</td></tr>");
    };
    line(2, "<BalloonStyle>");
    line(4, "<bgColor>ffffffbb</bgColor>");
    line(4, "<text>");
    line(6, "<![CDATA[");
    line(8, R"(<table border="0" padding="2" width="230">)");
    line(10, "<tr><th colspan=\"2\"><b>" + escape(d.getTitle()) + ":</b></th></tr>");
    line(10, "<tr><td>Device:</td><td>" + escape(d.getDeviceName()) + "</td></tr>");
    row(d.getDateTitle(), escape(d.getDate()));
    const std::string lead = m_balloon == Balloon::Gowrin ? "" : " ";
    for (unsigned i = 0; i < d.getValueCount(); ++i) {
        row(d.getValueTitle(i), lead + number(d.getValue(i)) + " " + escape(d.getValueDimension(i)));
    }
    // The total borrows the unit of value 0, as the placemark's name does.
    if (m_balloon == Balloon::WithTotal) {
        row(d.getTotalTitle(), number(d.getTotal()) + " " + escape(d.getValueDimension(0)));
    }
    row(d.getAuxTitle(), number(d.getAuxValue()) + " " + escape(d.getAuxDimension()));
    line(8, "</table>");
    line(6, "]]>");
    line(4, "</text>");
    line(2, "</BalloonStyle>");
}

CStyle::~CStyle() {
    if (m_data) line(0, "</Style>");
}

// The picture is rendered before the base constructor runs and destroyed right after it, so its
// bytes are valid only during that call.
CWDStyle::CWDStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip)
    : CStyle(out, indent, data, zip, CImageWDPlacemark(data), Balloon::WithTotal) {}
CGWStyle::CGWStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip)
    : CStyle(out, indent, data, zip, CImageGWPlacemark(data), Balloon::Gowrin) {}
CKVStyle::CKVStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip)
    : CStyle(out, indent, data, zip, CImageKVPlacemark(data), Balloon::WithTotal) {}

CScreenOverlay::CScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip,
                               const CImageInterface& picture)
    : CKmlFileInterface(out, indent, data) {
    if (!m_data) return;
    store(picture, "scal.gif", zip);
    line(0, "<ScreenOverlay>");
    line(2, "<name>" + escape(m_data->getScaleTitle()) + "</name>");
    line(2, "<Icon>");
    line(4, "<href>scal.gif</href>");
    line(2, "</Icon>");
    // Both points are fractions counted from the lower left, so 1, 1 lays the picture's top right
    // corner on that of the screen.
    line(2, R"(<overlayXY x="1" y="1" xunits="fraction" yunits="fraction"/>)");
    line(2, R"(<screenXY x="1" y="1" xunits="fraction" yunits="fraction"/>)");
    line(2, R"(<size x="0" y="0" xunits="pixels" yunits="pixels"/>)");
}

CScreenOverlay::~CScreenOverlay() {
    if (m_data) line(0, "</ScreenOverlay>");
}

CWDScreenOverlay::CWDScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip)
    : CScreenOverlay(out, indent, data, zip, CImageWDScreenOverlay(data)) {}
CGWScreenOverlay::CGWScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip)
    : CScreenOverlay(out, indent, data, zip, CImageGWScreenOverlay(data)) {}
CKVScreenOverlay::CKVScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip)
    : CScreenOverlay(out, indent, data, zip, CImageKVScreenOverlay(data)) {}
