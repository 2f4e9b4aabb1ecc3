/*
 * Lays out and fills a five-column QTableWidget of unit measures. Static tables map each model
 * code to cells (column name, 1-based row, index into UnitMeasures). FindColumn resolves a name
 * through the loaded string that each header stores under kNameRole, so a hidden or unknown column
 * yields -1 and WriteCell drops the value. FillMeasuresGrid writes only into rows the last
 * BuildMeasuresGrid made, so a table longer than the page loses its extra rows. Both methods read
 * option bytes of the shared TUnitLink, and FillMeasuresGrid may zero part of its UnitMeasures.
 */
#include "panel/MeasuresGrid.h"

#include "model/Utils.h"
#include "panel/StringIds.h"

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QTableWidget>

#include <algorithm>

namespace tw {

namespace {

// Header names that FindColumn compares, in the same order as kColumnCaptions; index 3 is the
// column that kAuxColumn shows or hides.
const int kColumnNames[5] = {IDS_PANEL_COL_L1, IDS_PANEL_COL_L2, IDS_PANEL_COL_L3, IDS_PANEL_COL_AUX,
                             IDS_PANEL_COL_3PH};
const char *const kColumnCaptions[5] = {"L1", "L2", "L3", "Aux", "3ph"};
constexpr int kAuxColumn = 3;

// Each entry maps a measure to a cell: for example {"L2", 2, 4} writes UnitMeasures[4] into row 2
// of the column named L2.
const TMeasureCell kPwhCells[] = {
    {"L1", 1, 0},  {"L1", 2, 1},  {"L1", 3, 2},  {"L2", 1, 3},  {"L2", 2, 4},  {"L2", 3, 5},
    {"L3", 1, 6},  {"L3", 2, 7},  {"L3", 3, 8},  {"3PH", 1, 9}, {"3PH", 2, 10}, {"3PH", 3, 11},
    {"3PH", 4, 12}, {"AUX", 1, 13}};
const TMeasureCell kTrsCells[] = {{"L1", 1, 0}, {"L1", 2, 1}, {"L2", 1, 2},  {"L2", 2, 3},
                                  {"L3", 1, 4}, {"L3", 2, 5}, {"AUX", 1, 6}, {"AUX", 2, 6}};
const TMeasureCell kFlkCells[] = {{"L1", 1, 0}, {"L1", 2, 1}, {"L1", 3, 2}, {"L2", 1, 3}, {"L2", 2, 4},
                                  {"L2", 3, 5}, {"L3", 1, 6}, {"L3", 2, 7}, {"L3", 3, 8}};
const TMeasureCell kVqmCells[] = {{"L1", 1, 2}, {"L1", 2, 3}, {"L1", 3, 4},  {"L2", 1, 5},  {"L2", 2, 6},
                                  {"L2", 3, 7}, {"L3", 1, 8}, {"L3", 2, 9}, {"L3", 3, 10}, {"3PH", 4, 0},
                                  {"3PH", 5, 1}};
// Written only for model code 16 when option byte 27 equals kExtendedVqmFormat; its value indices
// 11 to 19 lie in the range that backCompatibility zeros.
const TMeasureCell kVqmExtendedCells[] = {{"L1", 6, 11}, {"L1", 7, 17}, {"L2", 6, 12},  {"L2", 7, 18},
                                          {"L3", 6, 13}, {"L3", 7, 19}, {"3PH", 8, 14}, {"3PH", 9, 15},
                                          {"3PH", 10, 16}};

struct GridLayoutSpec {
    std::initializer_list<int> titles; // rows 1 ...
    QColor colour;
};

// Windows colour value 0x00BBGGRR.
QColor winColour(quint32 bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

constexpr int kNameRole = Qt::UserRole + 1;
constexpr quint8 kExtendedVqmFormat = 252;

} // namespace

// Codes 0 and 3 share the PWH table, and an unknown code gives nullptr with count 0, which
// FillMeasuresGrid treats as nothing to write. Example: code 4 returns kTrsCells with count 8.
const TMeasureCell *MeasureCells(int unitModel, int &count)
{
    switch (unitModel) {
    case 0:
    case 3: count = int(std::size(kPwhCells)); return kPwhCells;
    case 4: count = int(std::size(kTrsCells)); return kTrsCells;
    case 8: count = int(std::size(kFlkCells)); return kFlkCells;
    case 16: count = int(std::size(kVqmCells)); return kVqmCells;
    default: count = 0; return nullptr;
    }
}

const TMeasureCell *ExtendedVqmCells(int &count)
{
    count = int(std::size(kVqmExtendedCells));
    return kVqmExtendedCells;
}

// The five columns are fixed once; value items are made later, by BuildMeasuresGrid or WriteCell.
TMeasuresGrid::TMeasuresGrid(TUnitLink &link, QTableWidget *grid) : link_(link), grid_(grid)
{
    grid_->setColumnCount(5);
    for (int c = 0; c < 5; ++c) {
        auto *header = new QTableWidgetItem(QString::fromLatin1(kColumnCaptions[c]));
        header->setData(kNameRole, LoadStr(kColumnNames[c]));
        grid_->setHorizontalHeaderItem(c, header);
    }
}

void TMeasuresGrid::BuildMeasuresGrid(int modulePage)
{
    // Indexed by module page; each colour is given as 0x00BBGGRR, so 0x800000 becomes red 0, green
    // 0, blue 0x80.
    static const GridLayoutSpec layouts[4] = {
        {{IDS_PANEL_ROW_V, IDS_PANEL_ROW_A, IDS_PANEL_ROW_W, IDS_PANEL_ROW_HZ}, winColour(0xFF00FF)},
        {{IDS_PANEL_ROW_V, IDS_PANEL_ROW_A}, winColour(0x808000)},
        {{IDS_PANEL_ROW_V, IDS_PANEL_ROW_PST, IDS_PANEL_ROW_THD, IDS_PANEL_ROW_HZ, IDS_PANEL_ROW_UNB, IDS_PANEL_ROW_A,
          IDS_PANEL_ROW_THD, IDS_PANEL_ROW_W, IDS_PANEL_ROW_VAR, IDS_PANEL_ROW_VA},
         winColour(0x800000)},
        {{IDS_PANEL_ROW_V, IDS_PANEL_ROW_PST, IDS_PANEL_ROW_PLT}, winColour(0x800080)},
    };
    if (modulePage < 0 || modulePage >= 4)
        return;
    const GridLayoutSpec &spec = layouts[modulePage];
    const int rows = int(spec.titles.size());
    // Example: page 1 has two titles, so the grid shrinks to two rows and the items of rows 3 and
    // up are dropped.
    grid_->setRowCount(rows);
    int r = 0;
    for (const int id : spec.titles) {
        // The titles take the headers' font (bold, of the layout's size).
        grid_->setVerticalHeaderItem(r++, new QTableWidgetItem(LoadStr(id)));
    }
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Once the AUX column is hidden, FindColumn returns -1 for it, so FillMeasuresGrid writes
    // nothing there. Cells of hidden columns keep their old colours.
    const bool aux = link_.UnitOptions.Byte(7) != 0 && link_.UnitOptions.Byte(10) == 0;
    grid_->setColumnHidden(kAuxColumn, !aux);
    for (int c = 0; c < grid_->columnCount(); ++c) {
        if (grid_->isColumnHidden(c))
            continue;
        for (int row = 0; row < rows; ++row) {
            QTableWidgetItem *item = grid_->item(row, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                grid_->setItem(row, c, item);
            }
            item->setForeground(spec.colour);
            item->setBackground(face);
        }
    }
    // The scroll range follows the rows and the columns shown now: the last column
    // is reached at once, not after the first scroll.
    grid_->doItemsLayout();
    grid_->viewport()->update();
}

int TMeasuresGrid::FindColumn(const QString &name) const
{
    for (int c = 0; c < grid_->columnCount(); ++c) {
        const QTableWidgetItem *header = grid_->horizontalHeaderItem(c);
        if (header && header->data(kNameRole).toString() == name)
            return grid_->isColumnHidden(c) ? -1 : c;
    }
    return -1;
}

// The row is 1-based as in the cell tables: row 1 reads grid row 0, while row 0, a hidden column
// or an unknown column gives an empty string.
QString TMeasuresGrid::CellText(const QString &column, int row) const
{
    const int c = FindColumn(column);
    const QTableWidgetItem *item = c >= 0 && row >= 1 ? grid_->item(row - 1, c) : nullptr;
    return item ? item->text() : QString();
}

void TMeasuresGrid::WriteCell(int column, int row, float value)
{
    // Only cells the grid has: a model code whose table does not match the page
    // shown writes no row beyond the grid.
    if (column < 0 || row < 1 || row > grid_->rowCount())
        return;
    // A cell without an item (for example before any BuildMeasuresGrid) gets one with the same
    // right alignment the build uses.
    QTableWidgetItem *item = grid_->item(row - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->setItem(row - 1, column, item);
    }
    item->setText(FormatValuePrefix(value, 0));
}

void TMeasuresGrid::FillMeasuresGrid(bool backCompatibility)
{
    int count = 0;
    const TMeasureCell *cells = MeasureCells(link_.UnitModel, count);
    if (!cells)
        return;
    // Only byte 7 is tested here; a column hidden because of byte 10 is still skipped, since
    // FindColumn returns -1 for it and WriteCell ignores a negative column.
    const bool aux = link_.UnitOptions.Byte(7) != 0;
    const float *m = link_.UnitMeasures;
    for (int i = 0; i < count; ++i) {
        const QString name = QLatin1String(cells[i].Column);
        if (name == LoadStr(IDS_PANEL_COL_AUX) && !aux)
            continue;
        WriteCell(FindColumn(name), cells[i].Row, m[cells[i].Value]);
    }
    if (link_.UnitModel != 16)
        return;
    // Zeroes UnitMeasures from index 11 to the end in the shared link after the basic VQM cells
    // (indices 0 to 10) are written, so any extended cells written next show 0.
    if (backCompatibility)
        std::fill(link_.UnitMeasures + 11, link_.UnitMeasures + kUnitMeasureCount, 0.0f);
    if (link_.UnitOptions.Byte(27) != kExtendedVqmFormat)
        return;
    cells = ExtendedVqmCells(count);
    for (int i = 0; i < count; ++i)
        WriteCell(FindColumn(QLatin1String(cells[i].Column)), cells[i].Row, m[cells[i].Value]);
}

// Items, colours and the row layout stay; only the texts go, so a later fill needs no rebuild.
void TMeasuresGrid::Clear()
{
    for (int r = 0; r < grid_->rowCount(); ++r)
        for (int c = 0; c < grid_->columnCount(); ++c)
            if (QTableWidgetItem *item = grid_->item(r, c))
                item->setText(QString());
}

} // namespace tw
