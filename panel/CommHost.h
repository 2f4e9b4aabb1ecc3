#pragma once
// What the communication page needs of the main window that holds it: the full
// disconnect, the status bar and control states, the notebook and the navigation
// bar, the preference BackCompatibility, the parameter read of the unit commands
// and the GSM and GPS boxes. TMainForm implements it; every member has a harmless
// default so the page runs on its own (tests, tools).
#include <QString>
#include <QtGlobal>

namespace tw {

// The notebook page of the communication page.
constexpr int kCommNotebookPage = 3;

class TCommHost {
public:
    virtual ~TCommHost() = default;

    // TMainForm::Disconnect: stops the live reading, closes the line and clears
    // the page (it calls TCommPanel::ClearOnDisconnect).
    virtual void Disconnect() {}
    virtual void UpdateStatusBar() {}
    virtual void UpdateControls() {}
    // The preference BackCompatibility: no GSM or GPS requests.
    virtual bool BackCompatibility() const { return false; }

    // The page shown by Notebook.
    virtual int NotebookPageIndex() const { return kCommNotebookPage; }
    // Brings the communication page (notebook page 3) to the front and repaints it.
    virtual void ShowCommNotebookPage() {}
    // Shows the navigation group "Communication Manager" (group index 1).
    virtual void ShowCommGroup() {}
    // Selects item `index` of VertListViewComm without running its click handler;
    // -1 selects none.
    virtual void SelectCommItem(int index) { Q_UNUSED(index); }
    // The caption of item `index` of VertListViewComm.
    virtual QString CommItemCaption(int index) const;
    // DCOutHeader takes the caption and image of item `index`.
    virtual void SetCommHeader(int index) { Q_UNUSED(index); }
    // Lets the main window paint what is pending.
    virtual void RepaintMainWindow() {}

    // TMainForm::ReadParams: reads and shows the unit's parameter block; false
    // when it failed (the line is then closed).
    virtual bool ReadParams() { return true; }

    // The GSM and GPS boxes. ShowGsmStatus shows the state and returns true when
    // it is one of the error states.
    virtual void ShowGsmPanel(bool shown) { Q_UNUSED(shown); }
    virtual bool ShowGsmStatus(qint16 state)
    {
        Q_UNUSED(state);
        return false;
    }
    virtual void ShowGsmQuality(qint16 state) { Q_UNUSED(state); }
    // status: the 208 bytes of the GPS state answer.
    virtual void ShowGpsStatus(const quint8 *status) { Q_UNUSED(status); }
};

} // namespace tw
