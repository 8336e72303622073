#pragma once
// Picks the data cursor, style and legend classes for the form the container names
// (CExportContainerInterface::getExportForm: "wendrik", "gowrin", "kavrelscope", compared
// exactly); for any other form there are none. One placemark class serves all.

#include <memory>
#include <ostream>
#include <string>

class CDataInterface;
class CExportContainerInterface;
class CKmlFileInterface;
class CZipFileInterface;

class CElementFactory {
public:
    explicit CElementFactory(const std::string& form);
    virtual ~CElementFactory() = default;

    // Null for an unknown form.
    virtual std::unique_ptr<CDataInterface> createData(const CExportContainerInterface* container) const;
    virtual std::unique_ptr<CKmlFileInterface> createStyle(std::ostream& out, int indent, const CDataInterface* data,
                                                           CZipFileInterface* zip) const;
    virtual std::unique_ptr<CKmlFileInterface> createPlacemark(std::ostream& out, int indent,
                                                               const CDataInterface* data,
                                                               CZipFileInterface* zip) const;
    virtual std::unique_ptr<CKmlFileInterface> createScreenOverlay(std::ostream& out, int indent,
                                                                   const CDataInterface* data,
                                                                   CZipFileInterface* zip) const;

private:
    using Element = std::unique_ptr<CKmlFileInterface> (*)(std::ostream&, int, const CDataInterface*,
                                                           CZipFileInterface*);
    std::unique_ptr<CDataInterface> (*m_data)(const CExportContainerInterface*) = nullptr;
    Element m_style = nullptr;
    Element m_overlay = nullptr;
};
