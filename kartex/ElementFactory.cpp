/*
 * Translates the form name once, in the constructor, into function pointers for the data cursor,
 * the style and the legend; the create methods then just call through them. The two templates give
 * the concrete classes a common signature, so that one pointer type fits them all.
 */
#include "kartex/ElementFactory.h"

#include "kartex/Data.h"
#include "kartex/KmlElements.h"

namespace {

template <class T>
std::unique_ptr<CDataInterface> makeData(const CExportContainerInterface* container) {
    return std::make_unique<T>(container);
}

// T needs a constructor that takes stream, indent, data and zip in this order.
template <class T>
std::unique_ptr<CKmlFileInterface> makeElement(std::ostream& out, int indent, const CDataInterface* data,
                                               CZipFileInterface* zip) {
    return std::make_unique<T>(out, indent, data, zip);
}

}  // namespace

CElementFactory::CElementFactory(const std::string& form) {
    // If no branch matches, the pointers keep the null defaults from the header, and the create
    // methods test for that.
    if (form == "wendrik") {
        m_data = makeData<CWDData>;
        m_style = makeElement<CWDStyle>;
        m_overlay = makeElement<CWDScreenOverlay>;
    } else if (form == "gowrin") {
        m_data = makeData<CGWData>;
        m_style = makeElement<CGWStyle>;
        m_overlay = makeElement<CGWScreenOverlay>;
    } else if (form == "kavrelscope") {
        m_data = makeData<CKVData>;
        m_style = makeElement<CKVStyle>;
        m_overlay = makeElement<CKVScreenOverlay>;
    }
}

// The cursor keeps the raw container pointer, so the container must outlive it.
std::unique_ptr<CDataInterface> CElementFactory::createData(const CExportContainerInterface* container) const {
    return m_data ? m_data(container) : nullptr;
}

std::unique_ptr<CKmlFileInterface> CElementFactory::createStyle(std::ostream& out, int indent,
                                                                const CDataInterface* data,
                                                                CZipFileInterface* zip) const {
    return m_style ? m_style(out, indent, data, zip) : nullptr;
}

// Does not depend on the form: unlike its siblings it returns an element even when the form is
// unknown.
std::unique_ptr<CKmlFileInterface> CElementFactory::createPlacemark(std::ostream& out, int indent,
                                                                    const CDataInterface* data,
                                                                    CZipFileInterface* zip) const {
    return makeElement<CWDPlacemark>(out, indent, data, zip);
}

std::unique_ptr<CKmlFileInterface> CElementFactory::createScreenOverlay(std::ostream& out, int indent,
                                                                        const CDataInterface* data,
                                                                        CZipFileInterface* zip) const {
    return m_overlay ? m_overlay(out, indent, data, zip) : nullptr;
}
