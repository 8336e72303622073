/*
 * Lays the optical parameters out as table cells and carries their texts from the parameter
 * manager model to the user and back. A static block table fixes names, ids and captions; the
 * ParamMatrixModel constructor expands it into a flat cell list and reads the texts of the shown
 * cells. Typed text stays in the cells until ok parses all editable cells with exchange and then
 * passes them to the model as pending changes. Storing those is left to the caller.
 */
#include "parameters/ParamMatrix.h"

#include "DBCommon/TextHelpers.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterTexts.h"
#include "services/TypedNumber.h"

namespace {

ParamMatrixBlock block(std::string pattern, int firstId, int rows, int columns, ParamMatrixBlock::Columns kind,
                       std::string group, std::string label = {}, bool displayOnly = false) {
    // Set by name because the arguments come in another order than the members of the struct.
    ParamMatrixBlock b;
    b.pattern = std::move(pattern);
    b.firstId = firstId;
    b.rows = rows;
    b.columns = columns;
    b.kind = kind;
    b.group = std::move(group);
    b.label = std::move(label);
    b.displayOnly = displayOnly;
    return b;
}

}  // namespace

// Capital X and Y are placeholders wherever they stand, so the fixed part of a pattern must not
// contain them. Row 3, column 2 of fingerprint_ledY_classX gives fingerprint_led2_class3, with the
// id 1996 + 8 * 3 + 2 = 2022.
std::string ParamMatrixBlock::cellName(int row, int column) const {
    std::string name;
    for (char ch : pattern) {
        if (ch == 'X')
            name += std::to_string(row);
        else if (ch == 'Y')
            name += std::to_string(column);
        else
            name += ch;
    }
    return name;
}

const std::vector<ParamMatrixBlock>& paramMatrixBlocks() {
    using B = ParamMatrixBlock;
    // The id ranges must not overlap, since find returns the first cell with an id: the 8 by 8
    // block from 1996 takes 1996 to 2059. Cells refer to their block by its index in this list.
    static const std::vector<ParamMatrixBlock> blocks = {
        block("algaenameY", 1988, 1, 8, B::Classes, "Fingerprints", {}, true),
        block("led_tempcorrY", 2132, 1, 11, B::Temperatures, "Temperature correction", "LEDs"),
        block("sens_tempcorrY", 2154, 1, 11, B::Temperatures, "Temperature correction", "Detector"),
        block("offset_ys_ledY", 1940, 1, 8, B::Leds, "Offsets", "Offset F (distilled)"),
        block("f0offset_ys_ledY", 1948, 1, 8, B::Leds, "Offsets", "Offset F0 (distilled)"),
        block("fmoffset_ys_ledY", 1956, 1, 8, B::Leds, "Offsets", "Offset FM (distilled)"),
        block("offset_ledY", 1964, 1, 8, B::Leds, "Offsets", "Offset F (ultrafiltrated)"),
        block("f0offset_ledY", 1972, 1, 8, B::Leds, "Offsets", "Offset F0 (ultrafiltrated)"),
        block("fmoffset_ledY", 1980, 1, 8, B::Leds, "Offsets", "Offset FM (ultrafiltrated)"),
        block("fingerprint_ledY_classX", 1996, 8, 8, B::Leds, "Fingerprints"),
        block("stddev_ledY_classX", 2068, 8, 8, B::Leds, "Std. deviations"),
        block("cellfactor_classY", 2165, 1, 8, B::Classes, "Cellcounts"),
        block("da_ledY", 2173, 1, 8, B::Leds, "Brightness regulation", "DA value"),
        block("req_ledY", 2181, 1, 8, B::Leds, "Brightness regulation", "Required value"),
        block("global_corrfac", 2189, 1, 1, B::Single, "Global correction"),
    };
    return blocks;
}

const std::vector<std::string>& paramMatrixLedHeaders() {
    // Indexed by LED column; the first two entries keep the indices right although columnShown
    // hides those columns.
    static const std::vector<std::string> headers = {"LED 0",  "LED 1",  "525 nm", "570 nm",
                                                     "610 nm", "370 nm", "590 nm", "470 nm"};
    return headers;
}

const std::vector<std::string>& paramMatrixTemperatureHeaders() {
    static const std::vector<std::string> headers = {"0-5°C",   "5-10°C",  "10-15°C", "15-20°C",
                                                     "20-25°C", "25-30°C", "30-35°C", "35-40°C",
                                                     "40-45°C", "45-50°C", "> 50°C"};
    return headers;
}

ParamMatrixModel::ParamMatrixModel(CParameterManagerModelInterface* model, bool readOnly) : m_model(model) {
    const auto& blocks = paramMatrixBlocks();
    for (int b = 0; b < static_cast<int>(blocks.size()); ++b) {
        const ParamMatrixBlock& block = blocks[static_cast<std::size_t>(b)];
        for (int r = 0; r < block.rows; ++r) {
            for (int c = 0; c < block.columns; ++c) {
                Cell cell;
                cell.block = b;
                cell.row = r;
                cell.column = c;
                cell.id = block.cellId(r, c);
                cell.name = block.cellName(r, c);
                // Hidden cells stay in the list with id and name, but get no text and are never
                // editable.
                cell.shown = block.columnShown(c);
                if (m_model && cell.shown) {
                    cell.text = m_model->getParameterValue(cell.name);
                    // An empty text, which the model gives for a parameter the unit's catalogue
                    // lacks, leaves the cell read-only.
                    cell.editable = !block.displayOnly && !readOnly && !cell.text.empty() &&
                                    m_model->isWritable(cell.name);
                }
                if (cell.editable) ++m_editable;
                m_cells.push_back(std::move(cell));
            }
        }
    }
    // A value that is no number does not prevent opening; its message is kept for openError.
    int failed = 0;
    (void)exchange(m_openError, failed);
}

ParamMatrixModel::Cell* ParamMatrixModel::find(int id) {
    for (Cell& c : m_cells)
        if (c.id == id) return &c;
    return nullptr;
}

const ParamMatrixModel::Cell* ParamMatrixModel::cell(int id) const {
    return const_cast<ParamMatrixModel*>(this)->find(id);
}

const ParamMatrixModel::Cell* ParamMatrixModel::cell(int block, int row, int column) const {
    const auto& blocks = paramMatrixBlocks();
    if (block < 0 || block >= static_cast<int>(blocks.size())) return nullptr;
    const ParamMatrixBlock& b = blocks[static_cast<std::size_t>(block)];
    // Without this check column 8 of an 8-column block would yield the id of column 0 in the next
    // row.
    if (row < 0 || row >= b.rows || column < 0 || column >= b.columns) return nullptr;
    return cell(b.cellId(row, column));
}

// Takes the text unchecked; exchange and ok judge it later.
bool ParamMatrixModel::setText(int id, const std::string& text) {
    Cell* c = find(id);
    if (!c || !c->editable) return false;
    c->text = text;
    return true;
}

// Stops at the first bad cell: cells before it already have their new value, those after it keep
// the old one.
bool ParamMatrixModel::exchange(std::string& error, int& failedId) {
    error.clear();
    failedId = 0;
    for (Cell& c : m_cells) {
        if (!c.editable) continue;
        // A cell shows its value as the parameter manager does and takes "." or "," typed.
        const std::optional<double> typed = typednum::userInputWithExponent(trim(c.text));
        if (!typed) {
            error = typednum::groupedThousand(c.text) ? typednum::groupedThousandText(c.text) : parameterText(61715);
            if (m_model) error = namedRefusal(*m_model, c.name, error);
            failedId = c.id;
            return false;
        }
        c.value = *typed;
    }
    return true;
}

bool ParamMatrixModel::ok(std::string& error, int& failedId) {
    if (!exchange(error, failedId)) return false;
    if (!m_model) return true;
    // The snapshot includes edits pending from before this call, so a refusal returns to those and
    // not to an empty list.
    const auto before = m_model->getPendingChanges();
    for (const Cell& c : m_cells) {
        if (!c.editable || c.text.empty()) continue;
        std::string refusal;
        if (!m_model->setParameterValue(c.name, trim(c.text), refusal, false)) {
            m_model->restorePendingChanges(before);
            // The model can refuse without a text, for instance for a list entry missing from the
            // mapping, so a general message stands in.
            error = namedRefusal(*m_model, c.name, refusal.empty() ? parameterText(61715) : refusal);
            failedId = c.id;
            return false;
        }
    }
    return true;
}
