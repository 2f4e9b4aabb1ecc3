#pragma once
// The archive-name wizard of a manual reading, taken through by a test's modal
// runner with the names it proposes.
#include "panel/ReadArchiveName.h"
#include "platform/Dialogs.h"

#include <QPushButton>

namespace twtest {

// Next, then Finish; Cancel when the wizard offers no Finish (nothing to read).
inline int finishArchiveWizard(tw::TArchiveForm *wizard)
{
    wizard->BtnNext->click();
    if (wizard->BtnFinish->isHidden())
        return int(tw::mrCancel);
    wizard->BtnFinish->click();
    return wizard->result();
}

} // namespace twtest
