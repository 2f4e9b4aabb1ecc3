// The measures grid: the measures answer of each model decoded by the link layer
// and written into the cells found by column name, with the number format of
// FormatValuePrefix; the layout of each module page.
#include "TestMain.h"

#include "PanelRig.h"
#include "model/Utils.h"
#include "panel/CommPage.h"

#include <QHeaderView>
#include <QTableWidget>

using namespace tw;

namespace {

using Cells = QMap<QString, QString>; // "L1/3" -> text

// Builds a PWH measures answer: a lead byte, then for each value a one-byte code counting up from
// 0 followed by that value's float bytes, then the 0xFF end unless terminated is false. For {1.0,
// 2.0} the codes are 0 and 1.
QByteArray pwhAnswer(const QList<float> &values, bool terminated = true)
{
    QByteArray a(1, char(0x0D));
    int code = 0;
    for (const float v : values) {
        a.append(char(code++));
        a.append(floatBytes({v}));
    }
    if (terminated)
        a.append(char(0xFF));
    return a;
}

// Builds an answer of count consecutive floats after the lead byte, with no codes and no end byte;
// valuesAnswer(3, 0.25f) holds 0.25, 1.25 and 2.25.
QByteArray valuesAnswer(int count, float first)
{
    QByteArray a(1, char(0x0D));
    for (int i = 0; i < count; ++i)
        a.append(floatBytes({first + float(i)}));
    return a;
}

// Rows are counted from 1 and empty cells are left out, so comparing with a Cells map checks both
// the cells written and that no other cell of the five columns holds text.
Cells gridCells(PanelRig &rig)
{
    Cells out;
    TMeasuresGrid &grid = rig.panel->Grid();
    for (const char *name : {"L1", "L2", "L3", "AUX", "3PH"})
        for (int row = 1; row <= rig.page().HGrid->rowCount(); ++row) {
            const QString text = grid.CellText(QLatin1String(name), row);
            if (!text.isEmpty())
                out.insert(QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(row), text);
        }
    return out;
}

// The measures read from the unit and written into the grid.
void readAndFill(PanelRig &rig, bool backCompatibility = false)
{
    QString error;
    // The answer is read and decoded before the grid is filled; a failed read stops the test
    // before any fill.
    QVERIFY(rig.unit->ReadMeasures(error));
    rig.panel->FillMeasuresGrid(backCompatibility);
}

// A VQM unit with the extended measures: m[i] = i + 0.25.
UnitAnswers extendedVqm()
{
    UnitAnswers unit = unitOf(16, 0, kNoFeatures, 252);
    unit.Measures = valuesAnswer(20, 0.25f);
    return unit;
}

// Fourteen values in answer order: three each for L1, L2 and L3 (rows 1 to 3), four for 3PH and
// the last for AUX. Together they cover the ranges of the number format.
const QList<float> kPwhValues = {230.4f, 12.345f, 2843.0f, 231.0f, 10.5f, 2400.0f, -229.9f,
                                 0.0004f, 999.96f, 400.0f, 33.0f, 1000.0f, 50.01f, 1.5f};
// Expected texts traced through the format: 230.4 keeps one decimal, 12.345 shows two as "12.35",
// 2843 takes the K prefix as "2.843 K", 0.0004 rounds to "0.000", 999.96 rounds to "1000.0" with
// no prefix, and 1000 becomes "1.000 K".
const Cells kPwhCells = {{"L1/1", "230.4"},   {"L1/2", "12.35"},  {"L1/3", "2.843 K"}, {"L2/1", "231.0"},
                         {"L2/2", "10.50"},   {"L2/3", "2.400 K"}, {"L3/1", "-229.9"},  {"L3/2", "0.000"},
                         {"L3/3", "1000.0"},  {"3PH/1", "400.0"},  {"3PH/2", "33.00"},   {"3PH/3", "1.000 K"},
                         {"3PH/4", "50.01"}};

} // namespace

class TestMeasuresGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cellsPerModel_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<quint8>("hardware");
        QTest::addColumn<quint8>("format");
        QTest::addColumn<bool>("backCompatibility");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("auxShown");
        QTest::addColumn<Cells>("cells");

        Cells pwhAux = kPwhCells;
        pwhAux.insert("AUX/1", "1.500");
        // With hwAux the AUX column is built and the fourteenth value, 1.5, fills its row 1.
        QTest::newRow("PWH with aux") << 3 << quint8(hwAux) << quint8(0) << false << pwhAnswer(kPwhValues) << true
                                      << pwhAux;
        QTest::newRow("PWH code 0 without aux") << 0 << quint8(0) << quint8(0) << false << pwhAnswer(kPwhValues)
                                                << false << kPwhCells;
        // A field unit keeps the AUX column hidden even with an aux input.
        QTest::newRow("PWH field unit") << 3 << quint8(hwAux | hwRtu) << quint8(0) << false << pwhAnswer(kPwhValues)
                                        << false << kPwhCells;
        // Without the 0xFF end every complete entry counts; fewer entries leave 0.
        QTest::newRow("PWH short answer without end")
            << 3 << quint8(0) << quint8(0) << false << pwhAnswer({1.0f, 2.0f, 3.0f, 4.0f}, false) + char(7) << false
            << Cells{{"L1/1", "1.000"}, {"L1/2", "2.000"}, {"L1/3", "3.000"}, {"L2/1", "4.000"}, {"L2/2", "0.000"},
                     {"L2/3", "0.000"}, {"L3/1", "0.000"}, {"L3/2", "0.000"}, {"L3/3", "0.000"}, {"3PH/1", "0.000"},
                     {"3PH/2", "0.000"}, {"3PH/3", "0.000"}, {"3PH/4", "0.000"}};
        // TRS gives two rows per phase from the first six floats.
        const Cells trs = {{"L1/1", "230.1"}, {"L1/2", "5.250"}, {"L2/1", "231.2"},
                           {"L2/2", "5.500"}, {"L3/1", "229.9"}, {"L3/2", "4.750"}};
        QByteArray trsAnswer(1, char(0x0D));
        trsAnswer += floatBytes({230.1f, 5.25f, 231.2f, 5.5f, 229.9f, 4.75f, 1.5f});
        // The seventh float, 1.5, shows in both AUX rows when the column exists.
        Cells trsAux = trs;
        trsAux.insert("AUX/1", "1.500");
        trsAux.insert("AUX/2", "1.500");
        QTest::newRow("TRS with aux") << 4 << quint8(hwAux) << quint8(0) << false << trsAnswer << true << trsAux;
        QTest::newRow("TRS without aux") << 4 << quint8(0) << quint8(0) << false << trsAnswer << false << trs;

        // Each FLK phase is one 42-byte block. Only the floats at offsets 0, 10 and 38 reach rows
        // 1 to 3, so the 0x11 filler must show nowhere. Phase p gives 230+p, 0.5+p and 0.25+p.
        QByteArray flk(1, char(0x0D));
        for (int phase = 0; phase < 3; ++phase) {
            QByteArray block(42, '\x11');
            block.replace(0, 4, floatBytes({230.0f + phase}));
            block.replace(10, 4, floatBytes({0.5f + phase}));
            block.replace(38, 4, floatBytes({0.25f + phase}));
            flk += block;
        }
        QTest::newRow("FLK") << 8 << quint8(0) << quint8(0) << false << flk << false
                             << Cells{{"L1/1", "230.0"}, {"L1/2", "0.500"}, {"L1/3", "0.250"},
                                      {"L2/1", "231.0"}, {"L2/2", "1.500"}, {"L2/3", "1.250"},
                                      {"L3/1", "232.0"}, {"L3/2", "2.500"}, {"L3/3", "2.250"}};

        // VQM values 0 and 1 go to 3PH rows 4 and 5, and values 2 to 10 fill rows 1 to 3 of L1, L2
        // and L3 in turn; 10.25 shows with two decimals.
        const Cells vqm = {{"3PH/4", "0.250"}, {"3PH/5", "1.250"}, {"L1/1", "2.250"}, {"L1/2", "3.250"},
                           {"L1/3", "4.250"},  {"L2/1", "5.250"},  {"L2/2", "6.250"}, {"L2/3", "7.250"},
                           {"L3/1", "8.250"},  {"L3/2", "9.250"},  {"L3/3", "10.25"}};
        Cells extended = vqm;
        // With format 252, values 11 to 19 fill the extended rows: 11 to 13 go to row 6 of each
        // phase, 14 to 16 to 3PH rows 8 to 10, and 17 to 19 to row 7 of each phase.
        for (auto [k, v] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"L1/6", "11.25"}, {"L1/7", "17.25"}, {"L2/6", "12.25"}, {"L2/7", "18.25"}, {"L3/6", "13.25"},
                 {"L3/7", "19.25"}, {"3PH/8", "14.25"}, {"3PH/9", "15.25"}, {"3PH/10", "16.25"}})
            extended.insert(k, v);
        // With BackCompatibility the same extended rows are written as 0.000 instead of the unit's
        // values.
        Cells zeroed = vqm;
        for (const char *k : {"L1/6", "L1/7", "L2/6", "L2/7", "L3/6", "L3/7", "3PH/8", "3PH/9", "3PH/10"})
            zeroed.insert(k, "0.000");
        // The aux input is never written for VQM.
        QTest::newRow("VQM") << 16 << quint8(hwAux) << quint8(0) << false << valuesAnswer(20, 0.25f) << true << vqm;
        QTest::newRow("VQM extended") << 16 << quint8(0) << quint8(252) << false << valuesAnswer(20, 0.25f) << false
                                      << extended;
        QTest::newRow("VQM extended, BackCompatibility") << 16 << quint8(0) << quint8(252) << true
                                                         << valuesAnswer(20, 0.25f) << false << zeroed;
        // An answer shorter than 20 values: what it lacks stays 0.
        QTest::newRow("VQM short answer") << 16 << quint8(0) << quint8(0) << false
                                          << valuesAnswer(3, 0.25f) + QByteArray(2, '\x7f') << false
                                          << Cells{{"3PH/4", "0.250"}, {"3PH/5", "1.250"}, {"L1/1", "2.250"},
                                                   {"L1/2", "0.000"}, {"L1/3", "0.000"}, {"L2/1", "0.000"},
                                                   {"L2/2", "0.000"}, {"L2/3", "0.000"}, {"L3/1", "0.000"},
                                                   {"L3/2", "0.000"}, {"L3/3", "0.000"}};
    }
    void cellsPerModel()
    {
        QFETCH(int, model);
        QFETCH(quint8, hardware);
        QFETCH(quint8, format);
        QFETCH(bool, backCompatibility);
        QFETCH(QByteArray, answer);
        QFETCH(bool, auxShown);
        QFETCH(Cells, cells);
        // The hardware and format bytes shape the unit before the rig opens it, and the row's
        // answer replaces its measures.
        UnitAnswers unit = unitOf(model, hardware, kNoFeatures, format);
        unit.Measures = answer;
        PanelRig rig(unit);
        rig.open();
        rig.panel->BuildMeasuresGrid(ModulePageOfModel(model));
        // The AUX column is checked after the build and before any fill, so its presence comes
        // from the build alone.
        QCOMPARE(rig.panel->Grid().FindColumn(QStringLiteral("AUX")) >= 0, auxShown);
        readAndFill(rig, backCompatibility);
        QCOMPARE(gridCells(rig), cells);
    }

    void layoutPerPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("PWH") << 0 << QStringList{"V", "A", "W", "Hz"} << QColor(0xFF, 0x00, 0xFF);
        QTest::newRow("TRS") << 1 << QStringList{"V", "A"} << QColor(0x00, 0x80, 0x80);
        QTest::newRow("VQM") << 2 << QStringList{"V", "Pst", "Thd", "Hz", "Unb", "A", "Thd", "W", "VAr", "VA"}
                             << QColor(0x00, 0x00, 0x80);
        QTest::newRow("FLK") << 3 << QStringList{"V", "Pst", "Plt"} << QColor(0x80, 0x00, 0x80);
    }
    void layoutPerPage()
    {
        QFETCH(int, page);
        QFETCH(QStringList, titles);
        QFETCH(QColor, colour);
        PanelRig rig(unitOf(3));
        QTableWidget *grid = rig.page().HGrid;
        // Every page is built for the same model-3 unit, so the rows, colour and alignment checked
        // here follow the page index passed in.
        rig.panel->BuildMeasuresGrid(page);
        QStringList now;
        for (int r = 0; r < grid->rowCount(); ++r)
            now << grid->verticalHeaderItem(r)->text();
        QCOMPARE(now, titles);
        QStringList captions;
        for (int c = 0; c < grid->columnCount(); ++c)
            captions << grid->horizontalHeaderItem(c)->text();
        QCOMPARE(captions, (QStringList{"L1", "L2", "L3", "Aux", "3ph"}));
        // The page colour is checked on one cell only, the first row of L1.
        QCOMPARE(grid->item(0, rig.panel->Grid().FindColumn("L1"))->foreground().color(), colour);
        QCOMPARE(grid->item(0, 0)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    }

    void rebuildKeepsAndDropsRows()
    {
        PanelRig rig(extendedVqm());
        rig.open();
        rig.panel->BuildMeasuresGrid(mtVQM);
        readAndFill(rig);
        // Rebuilding the same page keeps the cells' text: 3PH row 10 still shows value 16.
        rig.panel->BuildMeasuresGrid(mtVQM);
        QCOMPARE(rig.panel->Grid().CellText("3PH", 10), QStringLiteral("16.25"));
        // The two TRS rows keep what they held: L1 row 2 still shows VQM value 3 as "3.250".
        rig.panel->BuildMeasuresGrid(mtTRS);
        QCOMPARE(rig.page().HGrid->rowCount(), 2);
        QCOMPARE(rig.panel->Grid().CellText("L1", 2), QStringLiteral("3.250"));
        // Rows that the smaller page dropped come back empty.
        rig.panel->BuildMeasuresGrid(mtVQM);
        QVERIFY(rig.panel->Grid().CellText("3PH", 10).isEmpty());
        // A model whose cells reach past the rows of the page shown writes only
        // the rows the grid has.
        rig.panel->BuildMeasuresGrid(mtTRS);
        // VQM values are written onto the two-row TRS page: L3 row 2 gets value 9, the rest is
        // skipped, and the grid does not grow.
        rig.panel->FillMeasuresGrid(false);
        QCOMPARE(rig.page().HGrid->rowCount(), 2);
        QCOMPARE(rig.panel->Grid().CellText("L3", 2), QStringLiteral("9.250"));
        // A disconnect empties every cell.
        rig.panel->ClearOnDisconnect();
        QVERIFY(rig.panel->Grid().CellText("L3", 2).isEmpty());
    }

    void extendedRowsKeptWithoutFormat()
    {
        PanelRig rig(extendedVqm());
        rig.open();
        rig.panel->BuildMeasuresGrid(mtVQM);
        readAndFill(rig);
        // The unit no longer reports the extended format: rows 6 to 10 keep their text.
        rig.link.UnitOptions.FeatureLevel = 0;
        rig.unit->Answers.Measures = valuesAnswer(20, 100.0f);
        readAndFill(rig);
        // Value 2 is now 102, shown with one decimal because it is at least 100. Row 6 keeps the
        // 11.25 from the first read.
        QCOMPARE(rig.panel->Grid().CellText("L1", 1), QStringLiteral("102.0"));
        QCOMPARE(rig.panel->Grid().CellText("L1", 6), QStringLiteral("11.25"));
    }

    void otherModelWritesNothing()
    {
        // The measures are set straight in the link with no read, so only the fill is tested. For
        // model 5 it writes no cell, even with every measure set to 7.
        PanelRig rig(unitOf(5));
        rig.open();
        rig.panel->BuildMeasuresGrid(mtPWH);
        std::fill(std::begin(rig.link.UnitMeasures), std::end(rig.link.UnitMeasures), 7.0f);
        rig.panel->FillMeasuresGrid(false);
        QVERIFY(gridCells(rig).isEmpty());
    }
};

TW_TEST_MAIN(TestMeasuresGrid)
#include "tst_measuresgrid.moc"
