// Identity, model picture, input ranges and clock of the communication page.
#include "TestMain.h"

#include "PanelRig.h"
#include "panel/CommPage.h"
#include "panel/UnitInfo.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

QStringList items(QComboBox *box)
{
    // Returns the item texts of the combo, in order.
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The names of the pictures of the page that are not hidden.
QStringList shownPictures(TCommPage &p)
{
    // isHidden is used instead of isVisible, because the page is never shown. isHidden tells only
    // whether a label was hidden explicitly.
    QStringList out;
    for (QLabel *l : {p.Image99, p.Image99Color, p.ImagePemba, p.ImagePembaColor, p.ImagePembaIP, p.ImagePembaIPColor,
                      p.ImagePembaA, p.ImagePembaAColor, p.ImageFieldUnit, p.ImageFieldUnitColor, p.Image2k,
                      p.Image2kColor})
        if (!l->isHidden())
            out << l->objectName();
    return out;
}

} // namespace

class TestUnitInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelPanel_data()
    {
        // The byte column is an index into the raw bytes of UnitOptions, set to 1. Byte 28 or 29
        // gives Pemba A or Pemba B whatever the serial number. Byte 9 gives Pemba iP when the
        // first word of the serial contains YP, with leading blanks skipped, and plain Pemba
        // otherwise. Byte 8 gives Vesk2000, byte 10 gives Pemba RTU, and no byte at all gives
        // Vesk.
        QTest::addColumn<int>("byte");        // the option byte set (-1 none)
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("caption"); // the caption label's object name and text
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("offline");
        QTest::addColumn<QString>("online");
        QTest::addColumn<QStringList>("hidden");
        const QStringList fieldUnit = {"ImageFieldUnit", "ImageFieldUnitColor"};
        const QStringList plain = {"ImagePemba", "ImagePembaColor"};
        const QStringList ip = {"ImagePembaIP", "ImagePembaIPColor"};
        const QStringList a = {"ImagePembaA", "ImagePembaAColor"};
        QTest::newRow("Pemba A") << 28 << "YP01" << "PanelWhitePemba" << "ProLabel2" << "Pemba A" << "ImagePembaA"
                                 << "ImagePembaAColor" << fieldUnit + plain + ip;
        QTest::newRow("Pemba B") << 29 << "X" << "PanelWhitePemba" << "ProLabel2" << "Pemba B" << "ImagePembaA"
                                 << "ImagePembaAColor" << fieldUnit + plain + ip;
        QTest::newRow("Pemba iP") << 9 << "  AYP123 44" << "PanelWhitePemba" << "ProLabel2" << "Pemba iP"
                                  << "ImagePembaIP" << "ImagePembaIPColor" << plain + fieldUnit + a;
        // Only the first word counts.
        QTest::newRow("Pemba, YP in the second word") << 9 << "A123 YP" << "PanelWhitePemba" << "ProLabel2" << "Pemba"
                                                      << "ImagePemba" << "ImagePembaColor" << ip + fieldUnit + a;
        QTest::newRow("Vesk2000") << 8 << "YP" << "PanelWhite2k" << "ProLabel3" << "Vesk2000" << "Image2k"
                                  << "Image2kColor" << QStringList{};
        QTest::newRow("Vesk") << -1 << "YP" << "PanelWhite99" << "ProLabel1" << "Vesk" << "Image99" << "Image99Color"
                              << QStringList{};
        QTest::newRow("Pemba RTU") << 10 << "" << "PanelWhitePemba" << "ProLabel2" << "Pemba RTU" << "ImageFieldUnit"
                                   << "ImageFieldUnitColor" << plain + ip + a;
    }
    void modelPanel()
    {
        QFETCH(int, byte);
        QFETCH(QString, serial);
        QFETCH(QString, panel);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, offline);
        QFETCH(QString, online);
        QFETCH(QStringList, hidden);
        PanelRig rig;
        TCommPage &p = rig.page();
        // Every picture shown first, so the hidden ones are seen to be hidden.
        for (QLabel *l : p.findChildren<QLabel *>(QRegularExpression(QStringLiteral("^Image"))))
            l->setVisible(true);
        rig.link.UnitOptions.Clear();
        // The byte is written straight into the option record's memory.
        if (byte >= 0)
            reinterpret_cast<quint8 *>(&rig.link.UnitOptions)[byte] = 1;
        const QByteArray s = serial.toLatin1();
        std::memcpy(rig.link.UnitTexts.SerialNumber, s.constData(), size_t(s.size()));
        // Each row is checked online and then offline. The frame and caption are yellow online and
        // grey offline, the caption is enabled only online, and the online and offline pictures
        // are never shown together.
        for (const bool isOnline : {true, false}) {
            rig.link.OnLine = isOnline;
            rig.panel->ShowModelPanel();
            auto *frame = p.findChild<QFrame *>(panel);
            auto *label = p.findChild<QLabel *>(caption);
            const QColor colour = isOnline ? QColor(0xFB, 0xFC, 0xBC) : QColor(0xC0, 0xC0, 0xC0);
            QCOMPARE(frame->palette().color(QPalette::Window), colour);
            QCOMPARE(label->palette().color(QPalette::Window), colour);
            QCOMPARE(label->text(), text);
            QCOMPARE(label->isEnabled(), isOnline);
            const QStringList shown = shownPictures(p);
            QCOMPARE(shown.contains(online), isOnline);
            QCOMPARE(shown.contains(offline), !isOnline);
            for (const QString &h : hidden)
                QVERIFY2(!shown.contains(h), qPrintable(h));
        }
    }

    void inputRanges_data()
    {
        // The hardware column holds bit flags. A field unit lists the Flex current ranges only
        // with option 1.
        QTest::addColumn<quint8>("hardware");
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("voltage");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("aux");
        const QString v600 = "0-600 Vac/dc", v100 = "0-100 Vac/dc", v1 = "0-1 Vac/dc", v3 = "0-3 Vac/dc";
        QTest::newRow("Vesk2000") << quint8(hw2000) << 1 << QStringList{v600, v100}
                                  << QStringList{"0-5 Aac/dc", v1, v3} << QStringList{v1, v3};
        QTest::newRow("Vesk") << quint8(0) << 0 << QStringList{v600} << QStringList{"0-5 Aac/dc"} << QStringList{v1, v3};
        QTest::newRow("Vesk with probes") << quint8(hwAux) << 1 << QStringList{v600, v1, v3}
                                          << QStringList{"0-5 Aac/dc", v1, v3} << QStringList{v1, v3};
        // A Pemba's current-input option is always 3.
        QTest::newRow("Pemba") << quint8(hwPemba | hwAux) << 0 << QStringList{v600, v100}
                               << QStringList{"0-5 Aac", v3, "Flex 300 A", "Flex 3000 A"} << QStringList{v3, "Flex"};
        QTest::newRow("field unit, option 1") << quint8(hwRtu) << 1 << QStringList{v600, v100}
                                              << QStringList{"0-5 Aac", v3, "Flex 300 A", "Flex 3000 A"}
                                              << QStringList{v3, "Flex 300 A"};
        QTest::newRow("field unit, option 0") << quint8(hwRtu) << 0 << QStringList{v600, v100}
                                              << QStringList{"0-5 Aac", v3} << QStringList{v3};
    }
    void inputRanges()
    {
        QFETCH(quint8, hardware);
        QFETCH(int, option);
        QFETCH(QStringList, voltage);
        QFETCH(QStringList, current);
        QFETCH(QStringList, aux);
        UnitAnswers unit = unitOf(3);
        // The options answer is rebuilt with the row's hardware flags and current-input option.
        unit.Options = optionsAnswer(modAll, hardware, qint8(option), kNoFeatures, 0xFF);
        PanelRig rig(unit);
        rig.open();
        TCommPage &p = rig.page();
        // The stale item shows that ShowInputRanges empties the combo before it fills it.
        p.ComboV->addItem(QStringLiteral("stale"));
        rig.panel->ShowInputRanges();
        QCOMPARE(items(p.ComboV), voltage);
        QCOMPARE(items(p.ComboA), current);
        QCOMPARE(items(p.ComboAux), aux);
        // The aux edit, combo and mode radio are enabled only when the hwAux bit is set. A field
        // unit's hwRtu alone leaves them disabled.
        const bool hasAux = hardware & hwAux;
        QCOMPARE(p.EditXt->isEnabled(), hasAux);
        QCOMPARE(p.ComboAux->isEnabled(), hasAux);
        QCOMPARE(p.RadioAuxMode->isEnabled(), hasAux);
    }

    void clock_data()
    {
        // Model code 0 shows the clock like a PWH. Model 5 has no clock field, so both labels stay
        // empty. In the patch column, each pair is a status offset followed by the byte to write
        // there.
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("patch"); // offset, byte pairs written into the status
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("PWH") << 3 << QByteArray() << "15/03/2024" << "14:30:45";
        QTest::newRow("PWH code 0") << 0 << QByteArray() << "15/03/2024" << "14:30:45";
        QTest::newRow("TRS") << 4 << QByteArray() << "01/12/2023" << "09:05:07";
        QTest::newRow("FLK") << 8 << QByteArray() << "28/02/2025" << "23:59:59";
        QTest::newRow("VQM") << 16 << QByteArray() << "29/02/2024" << "00:00:00";
        QTest::newRow("unit clock not set") << 3 << QByteArray::fromHex("4a0d4c3c") << "" << "";
        QTest::newRow("no clock field") << 5 << QByteArray() << "" << "";
    }
    void clock()
    {
        QFETCH(int, model);
        QFETCH(QByteArray, patch);
        QFETCH(QString, date);
        QFETCH(QString, time);
        UnitAnswers unit = unitOf(model);
        // Pairs are read two bytes at a time, and an odd final byte is ignored.
        for (int i = 0; i + 1 < patch.size(); i += 2)
            unit.Status[1 + quint8(patch[i])] = patch[i + 1];
        PanelRig rig(unit);
        rig.open();
        rig.panel->ShowUnitClock();
        QCOMPARE(rig.page().LabelDateVal->text(), date);
        QCOMPARE(rig.page().LabelTimeVal->text(), time);
        // Offline, the clock labels are emptied whatever the status holds.
        rig.link.OnLine = false;
        rig.panel->ShowUnitClock();
        QVERIFY(rig.page().LabelDateVal->text().isEmpty());
        QVERIFY(rig.page().LabelTimeVal->text().isEmpty());
    }

    void identity()
    {
        PanelRig rig(unitOf(3));
        rig.open();
        rig.panel->ShowUnitIdentity();
        TCommPage &p = rig.page();
        QCOMPARE(p.LabelMatrVal->text(), QStringLiteral("SN0421"));
        QCOMPARE(p.LabelCpuVal->text(), QStringLiteral("v.7.30"));
        QCOMPARE(p.LabelDspVal->text(), QStringLiteral("DSP 2.1"));
        QCOMPARE(p.LabelCalDateVal->text(), QStringLiteral("01/02/2024"));
        // A full-width serial number field without its NUL stays within the field.
        std::memset(rig.link.UnitTexts.SerialNumber, 'A', sizeof rig.link.UnitTexts.SerialNumber);
        rig.panel->ShowUnitIdentity();
        QCOMPARE(p.LabelMatrVal->text(), QString(16, QLatin1Char('A')));
        rig.link.OnLine = false;
        // ClearOnDisconnect empties the identity labels.
        rig.panel->ClearOnDisconnect();
        QVERIFY(p.LabelMatrVal->text().isEmpty());
        QVERIFY(p.LabelCpuVal->text().isEmpty());
    }
};

TW_TEST_MAIN(TestUnitInfo)
#include "tst_unitinfo.moc"

using namespace tw;
