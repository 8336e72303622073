#pragma once
// The elements of the KML document "Qel.kml". Each writes its opening lines when it is
// constructed, its body on `write` and its closing lines when it is destroyed, so the document
// nests by the order in which the elements are made and destroyed. Styles and overlays also
// draw their picture and add it to the archive. Every text from the container is escaped.

#include <ostream>
#include <string>

class CDataInterface;
class CImageInterface;
class CNLSHelperInterface;
class CZipFileInterface;

class CKmlFileInterface {
public:
    CKmlFileInterface(std::ostream& out, int indent, const CDataInterface* data = nullptr)
        : m_out(out), m_indent(indent), m_data(data) {}
    // Writes the closing lines.
    virtual ~CKmlFileInterface() = default;
    virtual int getChildIndent() const { return m_indent + 2; }
    virtual void write() {}

    CKmlFileInterface(const CKmlFileInterface&) = delete;
    CKmlFileInterface& operator=(const CKmlFileInterface&) = delete;

protected:
    // The indent, `own` further blanks, the text and a line feed.
    void line(int own, const std::string& text);
    // The picture's bytes into the archive under `name`, when there are any.
    void store(const CImageInterface& picture, const std::string& name, CZipFileInterface* zip);

    std::ostream& m_out;
    int m_indent;
    const CDataInterface* m_data;
};

// The document: XML declaration, kml and Document, named after the archive's file name.
class CKmlFile : public CKmlFileInterface {
public:
    CKmlFile(const std::string& archivePath, std::ostream& out, int indent, CNLSHelperInterface* nls);
    ~CKmlFile() override;
    int getChildIndent() const override { return m_indent + 4; }
};

class CKmlFolder : public CKmlFileInterface {
public:
    CKmlFolder(std::ostream& out, int indent, const CDataInterface* data);
    ~CKmlFolder() override;
};

// The point at which the cursor stands.
class CWDPlacemark : public CKmlFileInterface {
public:
    CWDPlacemark(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
    ~CWDPlacemark() override;
    void write() override;
};

// The style of the current point: its icon (added to the archive as "<index>.gif") and balloon.
class CStyle : public CKmlFileInterface {
public:
    ~CStyle() override;
    void write() override;

protected:
    enum class Balloon { WithTotal, Gowrin };
    CStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip,
           const CImageInterface& picture, Balloon balloon);

private:
    Balloon m_balloon;
};

class CWDStyle : public CStyle {
public:
    CWDStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
};
class CGWStyle : public CStyle {
public:
    CGWStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
};
class CKVStyle : public CStyle {
public:
    CKVStyle(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
};

// The legend "scal.gif" pinned to the top right corner of the screen.
class CScreenOverlay : public CKmlFileInterface {
public:
    ~CScreenOverlay() override;

protected:
    CScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip,
                   const CImageInterface& picture);
};

class CWDScreenOverlay : public CScreenOverlay {
public:
    CWDScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
};
class CGWScreenOverlay : public CScreenOverlay {
public:
    CGWScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
};
class CKVScreenOverlay : public CScreenOverlay {
public:
    CKVScreenOverlay(std::ostream& out, int indent, const CDataInterface* data, CZipFileInterface* zip);
};
