#pragma once
// The data cursor: walks the rows of an export container and knows which columns play which
// role (date, total, optical side value, position) and which are the value columns of the unit.
// Missing columns and null cells never fail: numbers are NaN, titles empty, texts of absent
// value columns and units "n.a.".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ExportContainerInterface.h"

class CDataInterface {
public:
    virtual ~CDataInterface() = default;
    // Unit type text, a blank and the unit name.
    virtual std::string getDeviceName() const = 0;
    virtual unsigned getCount() const = 0;
    // False (index kept) when `index` is not below getCount.
    virtual bool setIndex(unsigned index) = 0;
    virtual unsigned getIndex() const = 0;
    virtual std::string getTitle() const = 0;
    virtual std::string getDateTitle() const = 0;
    virtual std::string getDate() const = 0;
    // The largest value of the value columns over the positioned rows, and unless
    // `valuesOnly` of the total column too.
    virtual double getMax(bool valuesOnly) const = 0;
    virtual double getTotal() const = 0;
    virtual std::string getTotalTitle() const = 0;
    virtual double getAuxValue() const = 0;
    virtual std::string getAuxTitle() const = 0;
    virtual std::string getAuxDimension() const = 0;
    virtual double getLongitude() const = 0;
    virtual double getLatitude() const = 0;
    virtual unsigned getValueCount() const = 0;
    virtual std::string getValueTecTitle(unsigned i) const = 0;
    virtual std::string getValueTitle(unsigned i) const = 0;
    virtual double getValue(unsigned i) const = 0;
    // The largest value of value column i over the rows with a position.
    virtual double getValueMax(unsigned i) const = 0;
    virtual std::string getValueDimension(unsigned i) const = 0;
    // "Skalierung" / "Messpunkte" when the date title begins with "Datum", else "Scaling" /
    // "Measurements".
    virtual std::string getScaleTitle() const = 0;
    virtual std::string getFolderTitle() const = 0;
    virtual void findColumns() = 0;
};

class CData : public CDataInterface {
public:
    explicit CData(const CExportContainerInterface* container);

    std::string getDeviceName() const override;
    unsigned getCount() const override;
    bool setIndex(unsigned index) override;
    unsigned getIndex() const override { return m_index; }
    std::string getTitle() const override { return "Measurement"; }
    std::string getDateTitle() const override;
    std::string getDate() const override;
    double getMax(bool valuesOnly) const override;
    double getTotal() const override { return number(m_index, m_total); }
    std::string getTotalTitle() const override { return title(m_total); }
    double getAuxValue() const override { return number(m_index, m_aux); }
    std::string getAuxTitle() const override { return title(m_aux); }
    std::string getAuxDimension() const override { return dimension(m_aux); }
    double getLongitude() const override { return number(m_index, m_longitude); }
    double getLatitude() const override { return number(m_index, m_latitude); }
    unsigned getValueCount() const override { return static_cast<unsigned>(m_values.size()); }
    std::string getValueTecTitle(unsigned i) const override;
    std::string getValueTitle(unsigned i) const override;
    double getValue(unsigned i) const override;
    double getValueMax(unsigned i) const override;
    std::string getValueDimension(unsigned i) const override;
    std::string getScaleTitle() const override;
    std::string getFolderTitle() const override;
    // The role columns.
    void findColumns() override;

protected:
    // The value columns among the container's technical titles.
    void collectValueColumns(bool (*taken)(const std::string& tecTitle));
    // The cell as a number: NaN for an absent column, a null cell or one that does not read.
    double number(unsigned row, int column) const;
    std::string title(int column) const;
    std::string dimension(int column) const;
    bool positioned(unsigned row) const;

    const CExportContainerInterface* m_container;
    unsigned m_index = 0;
    int m_date = -1;
    int m_total = -1;
    int m_aux = -1;
    int m_longitude = -1;
    int m_latitude = -1;
    std::vector<unsigned> m_values;

private:
    // The maxima read the whole table; the container does not change during an export, so
    // each is computed once.
    double computeValueMax(unsigned i) const;
    mutable std::vector<std::optional<double>> m_valueMax;
    mutable std::optional<double> m_totalMax;
};

class CWDData : public CData {
public:
    explicit CWDData(const CExportContainerInterface* container);
    void findColumns() override;

private:
    const CExportContainerInterface* m_source;
};

class CGWData : public CData {
public:
    explicit CGWData(const CExportContainerInterface* container);
    void findColumns() override;

private:
    const CExportContainerInterface* m_source;
};

class CKVExportContainer;

// Reads the points thinned to one per group within 10 m when position and total exist.
class CKVData : public CData {
public:
    explicit CKVData(const CExportContainerInterface* container);
    ~CKVData() override;
    void findColumns() override;

private:
    const CExportContainerInterface* m_source;
    std::unique_ptr<CKVExportContainer> m_thinned;
};
