#pragma once
// The parameter matrix without widgets: the optical parameters of the current set as tables by
// LED, algae class and temperature range. Every cell is one parameter whose name follows from
// its block's pattern and the cell's row and column; the cells are read from the parameter
// manager model on opening and the changed ones written back on OK. parameters/ui shows it.

#include <string>
#include <vector>

#include "model/ParameterManagerModelInterface.h"

// One block of cells. Cell (r, c) is control firstId + columns * r + c; its parameter is the
// pattern with every "X" replaced by r and every "Y" by c.
struct ParamMatrixBlock {
    enum Columns { Leds, Classes, Temperatures, Single };
    std::string pattern;
    int firstId = 0;
    int rows = 1;
    int columns = 1;
    bool displayOnly = false;
    Columns kind = Single;
    std::string group;  // the caption of its group box
    std::string label;  // the row label of a one-row block

    std::string cellName(int row, int column) const;
    int cellId(int row, int column) const { return firstId + columns * row + column; }
    // LED 0 and LED 1 are not shown.
    bool columnShown(int column) const { return kind != Leds || column >= 2; }
};

// The blocks in their order.
const std::vector<ParamMatrixBlock>& paramMatrixBlocks();
// The headers of the LED columns 0 to 7 and of the temperature ranges 0 to 10.
const std::vector<std::string>& paramMatrixLedHeaders();
const std::vector<std::string>& paramMatrixTemperatureHeaders();

class ParamMatrixModel {
public:
    struct Cell {
        int block = 0;
        int row = 0;
        int column = 0;
        int id = 0;
        std::string name;
        std::string text;
        bool shown = false;
        bool editable = false;
        double value = 0.0;  // the number of an editable cell after the last exchange
    };

    // Reads the cells (the model may be null: then every cell is empty and read-only).
    ParamMatrixModel(CParameterManagerModelInterface* model, bool readOnly);

    const std::vector<Cell>& cells() const { return m_cells; }
    const Cell* cell(int id) const;
    const Cell* cell(int block, int row, int column) const;
    int editableCount() const { return m_editable; }
    bool okEnabled() const { return m_editable > 0; }
    // The message of the exchange on opening ("" when every editable cell holds a number).
    const std::string& openError() const { return m_openError; }

    // What the user typed into an editable cell; false for any other cell.
    bool setText(int id, const std::string& text);
    // Reads every editable cell as a number; the first cell that is none in `failedId`.
    bool exchange(std::string& error, int& failedId);
    // Writes the cells through the model. A cell that is no number or a value the model refuses
    // keeps the dialog open: the message in `error`, the cell in `failedId`, and the model
    // holds none of this attempt's values.
    bool ok(std::string& error, int& failedId);

private:
    Cell* find(int id);

    CParameterManagerModelInterface* m_model;
    std::vector<Cell> m_cells;
    int m_editable = 0;
    std::string m_openError;
};
