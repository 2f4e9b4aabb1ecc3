/*
 * Fills the archive rows of the communication page and reacts to clicks on them. Static tables
 * tell, for each module page, which widget row shows which archive and at which byte offsets of
 * the unit status record its record count and size sit. ArchiveRows picks a table by module page,
 * and ModulePageOfModel turns the unit's model code into that page. ShowArchiveStatus refreshes
 * the rows by comparing UnitStatus with PrevUnitStatus, then calls ModuleBoxClick, which sets the
 * read and erase buttons from the ticked, non-greyed boxes and the line state. The panel only
 * holds references to the link, page and flags it was built with.
 */
#include "panel/ArchivePanel.h"

#include "model/Utils.h"
#include "panel/CommPage.h"
#include "panel/StringIds.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <iterator>

namespace tw {

namespace {

// Fields are N, Archive, RecordsAt, SizeAt and RecorderFlag. In every row of these tables the size
// sits four bytes before the record count (PWH row 1: count at 23, size at 19). N, not the table
// position, picks the widget row, so the VQM table may list row 8 before row 7.
const TArchiveRowSpec kPwhRows[] = {
    {1, 0, 23, 19, 0}, {2, 1, 33, 29, 1}, {3, 2, 43, 39, 2}, {4, 3, 53, 49, 3}};
const TArchiveRowSpec kTrsRows[] = {{1, 0, 29, 25, 0}, {2, 1, 46, 42, 1}};
// Events shows the flag of status byte 7 and Powers && Currents that of byte 6.
const TArchiveRowSpec kVqmRows[] = {
    {1, 0, 35, 31, 0},  {2, 1, 43, 39, 1}, {3, 2, 51, 47, 2},  {4, 3, 59, 55, 3},  {5, 4, 67, 63, 4},
    {6, 5, 75, 71, 6},  {8, 7, 99, 95, 7}, {7, 6, 83, 79, 5},  {9, 8, 91, 87, 8},  {10, 9, 115, 111, 9}};
const TArchiveRowSpec kFlkRows[] = {{1, 0, 29, 25, 0}};

// The same offset as the record count of VQM row 8, the waveform row, whose box UpdateWaveformBox
// greys.
constexpr int kWaveformRecordsAt = 99;

} // namespace

QString FormatArchiveSize(quint32 size)
{
    // Sizes are shown in units of 1024 bytes: 2048 shows "2.000 K" and 2 048 000 becomes 2000 and
    // then "2.000 M", each followed by the unit string.
    const double kilobytes = double(qint32(size)) * 0.0009765625;
    return FormatValuePrefix(float(kilobytes), 1) + LoadStr(IDS_PANEL_SIZE_UNIT);
}

int ModulePageOfModel(int unitModel)
{
    switch (unitModel) {
    // Codes 0 and 3 both show the PWH page, and the other codes match SetupTypeToMode. Any other
    // code gives -1, and callers then skip the rows.
    case 0:
    case 3: return mtPWH;
    case 4: return mtTRS;
    case 16: return mtVQM;
    case 8: return mtFLK;
    default: return -1;
    }
}

const TArchiveRowSpec *ArchiveRows(int modulePage, int &count)
{
    switch (modulePage) {
    case mtPWH: count = int(std::size(kPwhRows)); return kPwhRows;
    case mtTRS: count = int(std::size(kTrsRows)); return kTrsRows;
    case mtVQM: count = int(std::size(kVqmRows)); return kVqmRows;
    case mtFLK: count = int(std::size(kFlkRows)); return kFlkRows;
    // count is zeroed, so a loop over the result does nothing for a bad page.
    default: count = 0; return nullptr;
    }
}

bool ArchiveBoxSelected(const QCheckBox *box)
{
    // Greyed by its own row, not by a page or window that is disabled for a while.
    return box && box->isChecked() && box->isEnabledTo(box->parentWidget());
}

TArchivePanel::TArchivePanel(TUnitLink &link, TCommPage &page, TRecorderFlags &flags)
    : link_(link), page_(page), flags_(flags)
{
}

void TArchivePanel::ShowArchiveStatus()
{
    const int m = ModulePageOfModel(link_.UnitModel);
    if (m >= 0) {
        const TUnitStatus &now = link_.UnitStatus;
        const TUnitStatus &before = link_.PrevUnitStatus;
        int count = 0;
        const TArchiveRowSpec *rows = ArchiveRows(m, count);
        TArchivePageWidgets &pw = page_.ArchivePages[m];
        for (int i = 0; i < count; ++i) {
            const TArchiveRowSpec &spec = rows[i];
            TArchiveRowWidgets &r = pw.Rows[spec.N - 1];
            // The enabled state is set on every call because ArchiveBoxSelected reads it. The
            // labels are rewritten only when the raw 32-bit field differs from the previous
            // record.
            r.Box->setEnabled(now.I32(spec.RecordsAt) > 0);
            if (now.U32(spec.RecordsAt) != before.U32(spec.RecordsAt))
                r.Records->setText(QString::number(now.I32(spec.RecordsAt)));
            if (now.U32(spec.SizeAt) != before.U32(spec.SizeAt))
                r.Size->setText(FormatArchiveSize(now.U32(spec.SizeAt)));
        }
        if (m == mtVQM)
            UpdateWaveformBox();
        // A box greyed or enabled again changes what the buttons read.
        ModuleBoxClick(m);
    }
    // Without a unit there is no recorder state to show (a disconnect).
    if (!link_.OnLine)
        for (const TArchivePageWidgets &pw : page_.ArchivePages)
            for (int n = 1; n <= pw.RowCount; ++n)
                pw.Rows[n - 1].Recorder->clear();
    // Copied last, after every comparison, and also when the model is unknown. Copying earlier
    // would make every field look unchanged.
    link_.PrevUnitStatus = link_.UnitStatus;
}

void TArchivePanel::DecodeRecorderFlags() { tw::DecodeRecorderFlags(link_.UnitStatus, link_.UnitModel, flags_); }

void TArchivePanel::ShowRecorderStatus()
{
    const int m = ModulePageOfModel(link_.UnitModel);
    if (m < 0)
        return;
    int count = 0;
    const TArchiveRowSpec *rows = ArchiveRows(m, count);
    for (int i = 0; i < count; ++i) {
        // The flag index comes from the row spec, which for some VQM rows differs from the archive
        // number.
        const quint8 flag = flags_.ArchiveRecorder[rows[i].RecorderFlag];
        page_.ArchivePages[m].Rows[rows[i].N - 1].Recorder->setText(
            LoadStr(flag ? IDS_PANEL_RECORDER_ON : IDS_PANEL_RECORDER_OFF));
    }
}

void TArchivePanel::PresetVqmArchives()
{
    if (link_.UnitModel != 16)
        return;
    const TUnitStatus &s = link_.UnitStatus;
    TArchiveRowWidgets *rows = page_.ArchivePages[mtVQM].Rows;
    // A box is ticked only when its status byte is nonzero and its archive holds records; the
    // count offsets are those of rows 1, 4, 7, 9 and 10 in the VQM table. The other boxes keep
    // their state.
    rows[0].Box->setChecked(s.U8(1) != 0 && s.I32(35) > 0);
    rows[3].Box->setChecked(s.U8(4) != 0 && s.I32(59) > 0);
    rows[6].Box->setChecked(s.U8(6) != 0 && s.I32(83) > 0);
    rows[8].Box->setChecked(s.U8(8) != 0 && s.I32(91) > 0);
    rows[9].Box->setChecked(s.U8(119) != 0 && s.I32(115) > 0);
}

void TArchivePanel::UpdateWaveformBox()
{
    TArchiveRowWidgets *rows = page_.ArchivePages[mtVQM].Rows;
    // The waveform box (row 8) is usable only while row 6's box is ticked and the waveform archive
    // holds records.
    rows[7].Box->setEnabled(rows[5].Box->isChecked() && link_.UnitStatus.I32(kWaveformRecordsAt) > 0);
}

void TArchivePanel::ModuleBoxClick(int m)
{
    if (m < 0 || m >= kModuleCount)
        return;
    TArchivePageWidgets &pw = page_.ArchivePages[m];
    if (m == mtVQM)
        UpdateWaveformBox();
    bool any = false;
    for (int n = 1; n <= pw.RowCount; ++n) {
        if (m == mtVQM && n == 8)
            continue; // the waveform box is read through the events box
        // Once one box counts as selected, the others are not examined.
        any = any || ArchiveBoxSelected(pw.Rows[n - 1].Box);
    }
    // Example: on the VQM page, online, with only the waveform box ticked, nothing counts as
    // selected, so both buttons stay greyed.
    const bool enabled = link_.OnLine && any;
    pw.BtnRead->setEnabled(enabled);
    pw.BtnReset->setEnabled(enabled);
}

void TArchivePanel::LabelArchivesClick(QLabel *label)
{
    // Only a label whose buddy is a check box does anything.
    auto *box = label ? qobject_cast<QCheckBox *>(label->buddy()) : nullptr;
    if (box && box->isEnabled())
        box->setChecked(!box->isChecked());
}

void TArchivePanel::SetAllItemClick()
{
    // The notebook index is used as the module page, so the tabs must follow ModuleType order.
    const int m = page_.NotebookArchive->currentIndex();
    if (m < 0 || m >= kModuleCount)
        return;
    TArchivePageWidgets &pw = page_.ArchivePages[m];
    for (int n = 1; n <= pw.RowCount; ++n) {
        bool number = false;
        // A Records label that was never filled, or shows 0, leaves its box alone; ticks already
        // set are never cleared here.
        const int records = pw.Rows[n - 1].Records->text().toInt(&number);
        if (number && records > 0)
            pw.Rows[n - 1].Box->setChecked(true);
    }
}

void TArchivePanel::DeselectAllItemClick()
{
    const int m = page_.NotebookArchive->currentIndex();
    if (m < 0 || m >= kModuleCount)
        return;
    TArchivePageWidgets &pw = page_.ArchivePages[m];
    // Greyed boxes are cleared as well, so no old tick waits for the next reading.
    for (int n = 1; n <= pw.RowCount; ++n)
        pw.Rows[n - 1].Box->setChecked(false);
}

} // namespace tw
