#pragma once
// The unit's identity, model picture, input ranges and clock on the communication
// page.
#include "link/UnitLink.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QTime>
#include <QStringList>

class QLabel;
class QFrame;

namespace tw {

class TCommPage;

// The model row of the unit's options and serial number.
enum class TModelPicture { PembaA, PembaB, PembaIP, Pemba, Vesk2000, Vesk, PembaRtu };
TModelPicture ChooseModelPicture(const TUnitOptions &options, const QString &serialNumber);

// The three range lists, in item order (the indices are the range codes of the
// parameter block).
struct TInputRanges {
    QStringList Voltage, Current, Aux;
};
TInputRanges InputRangesOf(const TUnitOptions &options);

// The unit's clock from a status record of the model code: false when the code has
// no clock field or the date or time is no calendar value (each flag separately).
struct TUnitClockText {
    QString Date;
    QString Time;
};
TUnitClockText UnitClockText(const TUnitStatus &status, int unitModel);
// The same clock as values; an invalid date or time where the text is empty.
void UnitClockValue(const TUnitStatus &status, int unitModel, QDate &date, QTime &time);

// The cream of the coloured panel while online; silver offline.
QColor ModelPanelOnlineColour();
QColor ModelPanelOfflineColour();

class TUnitInfo {
public:
    TUnitInfo(TUnitLink &link, TCommPage &page);

    // The serial number, calibration date, CPU and DSP texts of UnitTexts.
    void ShowUnitIdentity();
    // Colours the panel of the unit's family and shows its pictures, grey offline.
    void ShowModelPanel();
    // Fills ComboV, ComboA and ComboAux; EditXt, ComboAux and RadioAuxMode are
    // enabled exactly when the unit has an auxiliary input.
    void ShowInputRanges();
    // The unit's date and time from UnitStatus; empty offline.
    void ShowUnitClock();

private:
    TUnitLink &link_;
    TCommPage &page_;
};

} // namespace tw
