#pragma once
// The unit status panel: the archive rows of NotebookArchive (records, size,
// recorder state, selection box per archive), the recorder flags of the status
// record (decoded by link/RecorderFlags.h), the VQM preset after a connect and the
// select-all menu.
#include "link/RecorderFlags.h"
#include "link/UnitLink.h"

#include <QString>

class QCheckBox;
class QLabel;

namespace tw {

class TCommPage;

// "2.000 Kb": the size in units of 1024 bytes with FormatValuePrefix from the
// prefix " K", followed by "b".
QString FormatArchiveSize(quint32 size);

// A ticked archive box counts as selected only while it is not greyed: a box
// greyed because its archive has no records now (the tick stays for the next
// reading) selects nothing to read or erase.
bool ArchiveBoxSelected(const QCheckBox *box);

// The module page of a model code: 0 PWH (codes 0 and 3), 1 TRS, 2 VQM, 3 FLK; -1.
int ModulePageOfModel(int unitModel);

// One archive row: its number n (CBox..n), the archive it shows, where the status
// record holds its record count and size, and which recorder flag it shows.
struct TArchiveRowSpec {
    int N;
    int Archive;
    int RecordsAt;
    int SizeAt;
    int RecorderFlag;
};
// The rows of a module page, top to bottom; count set to their number.
const TArchiveRowSpec *ArchiveRows(int modulePage, int &count);

class TArchivePanel {
public:
    TArchivePanel(TUnitLink &link, TCommPage &page, TRecorderFlags &flags);

    // Refreshes the rows of the module of UnitModel (enabled states always, texts
    // only where the field changed since PrevUnitStatus), then copies UnitStatus to
    // PrevUnitStatus. With the line closed the recorder labels are emptied.
    void ShowArchiveStatus();
    // DecodeRecorderFlags of UnitStatus and UnitModel into the flags.
    void DecodeRecorderFlags();
    // "OFF" / "ON" in the recorder labels of the module of UnitModel.
    void ShowRecorderStatus();
    // After a connect, model code 16 only: checks or unchecks the voltage, voltage
    // harmonics, powers and currents, current harmonics and energy boxes.
    void PresetVqmArchives();

    // OnClick of a module's boxes: the read and erase buttons follow the boxes.
    void CBoxPwhClick() { ModuleBoxClick(0); }
    void CBoxTrsClick() { ModuleBoxClick(1); }
    void CBoxVqmClick() { ModuleBoxClick(2); }
    void CBoxFlkClick() { ModuleBoxClick(3); }
    void ModuleBoxClick(int modulePage);
    // A caption label: its box, when enabled, changes its check mark.
    void LabelArchivesClick(QLabel *label);
    // The archive menu, on the page shown by NotebookArchive.
    void SetAllItemClick();
    void DeselectAllItemClick();

private:
    void UpdateWaveformBox();

    TUnitLink &link_;
    TCommPage &page_;
    TRecorderFlags &flags_;
};

} // namespace tw
