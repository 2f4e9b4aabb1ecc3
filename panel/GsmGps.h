#pragma once
// The GSM and GPS boxes of the communication page: the GSM signal quality with its
// message panel, and the GPS state, quality and position decoded from the unit's
// GPS answer (read only within the bytes received).
#include <QString>
#include <QtGlobal>

namespace tw {

class TCommPage;

// The message of a GSM state; error tells whether the state is an error state.
QString GsmStateText(qint16 state, bool &error);

// The three GPS texts.
struct TGpsTexts {
    QString Enabled, Quality, Position;
};

// Decodes one GPS answer (reply: the answer less its code, count: the bytes
// received). missingCountdown counts the replies without data or time (starts at
// 2). Returns false when the texts stay as they are.
bool DecodeGpsStatus(const quint8 *reply, int count, int &missingCountdown, TGpsTexts &texts);

class TGsmGpsBoxes {
public:
    explicit TGsmGpsBoxes(TCommPage &page) : page_(page) {}

    bool ShowGsmStatus(qint16 state);
    void ShowGsmQuality(qint16 quality);
    void ShowGsmPanel(bool on);
    void ShowGpsStatus(const quint8 *reply, int count);
    void ClearGpsTexts();

private:
    TCommPage &page_;
    int gpsMissingCountdown_ = 2;
};

} // namespace tw
