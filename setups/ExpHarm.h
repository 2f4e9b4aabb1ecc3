#pragma once
// THarmListDlg: "Harmonics group action", two lists of harmonic order labels (source
// and destination) and four buttons that move labels between them. The VQM editor
// runs it to choose the orders it copies recorder flags onto, or cancels them on.
#include <QDialog>
#include <QVector>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tw {

class THarmListDlg : public QDialog {
    Q_OBJECT
public:
    // Actions: copy and cancel on voltage orders, copy and cancel on current orders.
    enum Action { CopyVoltage = 10, CancelVoltage = 11, CopyCurrent = 20, CancelCurrent = 21 };

    explicit THarmListDlg(QWidget *owner);

    // The source orders offered and those already in the destination list.
    void Setup(const QVector<qint16> &source, const QVector<qint16> &destination, int action);
    // The destination list as order indexes, in list order.
    QVector<qint16> GetResult() const;

    void IncludeBtnClick();
    void ExcludeBtnClick();
    void IncAllBtnClick();
    void ExcAllBtnClick();

    QLabel *SrcLabel = nullptr, *DstLabel = nullptr, *Label1 = nullptr;
    QListWidget *SrcList = nullptr, *DstList = nullptr;
    QToolButton *IncludeBtn = nullptr, *IncAllBtn = nullptr, *ExcludeBtn = nullptr, *ExAllBtn = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;

private:
    void Move(QListWidget *from, QListWidget *to, bool all);
    void UpdateButtons();

    int action_ = CopyVoltage;
    int maximum_ = 0;
};

} // namespace tw
