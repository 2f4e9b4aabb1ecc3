#pragma once
// The measures grid of the Measures tab (HGrid): one column per phase, one for the
// auxiliary input and one for three-phase values, found by their names "L1",
// "L2", "L3", "AUX" and "3PH"; one row per quantity of the module page shown.
// Rows are counted as the unit's grid counts them: row 0 is the title row (the
// horizontal header), row 1 the first row of values.
#include "link/UnitLink.h"

#include <QString>

class QTableWidget;

namespace tw {

// Where each measure goes for a model code: the column name, the row (1-based) and
// the index of the value in UnitMeasures.
struct TMeasureCell {
    const char *Column;
    int Row;
    int Value;
};
// The cells of the model code (the extended VQM cells apart); count set to their
// number; nullptr and 0 for other codes.
const TMeasureCell *MeasureCells(int unitModel, int &count);
// The five extended VQM cells' worth (rows 6 to 10).
const TMeasureCell *ExtendedVqmCells(int &count);

class TMeasuresGrid {
public:
    TMeasuresGrid(TUnitLink &link, QTableWidget *grid);

    // Lays the grid out for a module page (0 PWH, 1 TRS, 2 VQM, 3 FLK): rows and
    // their titles, the module's colour, the AUX column shown exactly when the unit
    // has an auxiliary input and is no field unit. Cell texts of rows that remain
    // are kept.
    void BuildMeasuresGrid(int modulePage);
    // Writes UnitMeasures into the cells of UnitModel. With backCompatibility the
    // values of the extended VQM rows are zeroed first.
    void FillMeasuresGrid(bool backCompatibility);
    // Empties every value cell (a disconnect).
    void Clear();

    // The grid column of a name; -1 when the column is hidden or missing.
    int FindColumn(const QString &name) const;
    // The text of a value cell, row 1-based; empty when there is no such cell.
    QString CellText(const QString &column, int row) const;

private:
    void WriteCell(int column, int row, float value);

    TUnitLink &link_;
    QTableWidget *grid_;
};

} // namespace tw
