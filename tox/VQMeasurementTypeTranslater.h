#pragma once
// The texts of the tox-test measurement types from their catalogue, in the program's language:
// short name ('k'), long name ('l') and step description ('d'). A name with the prefix "i_" is the incubation
// variant of the type: its text is preceded by the word for incubation.

#include <memory>
#include <string>

#include "services/Singleton.h"

class DataTable;

class VQMeasurementTypeTranslater : public Singleton<VQMeasurementTypeTranslater> {
public:
    // Loads the catalogue from the default database; throws when there is none.
    VQMeasurementTypeTranslater();
    virtual ~VQMeasurementTypeTranslater();

    // The text of the type; the name unchanged (with a warning) for an unknown type or selector.
    std::string getText(const std::string& name, char selector);

private:
    std::unique_ptr<DataTable> m_catalogue;
};
