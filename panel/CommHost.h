#pragma once
// What the communication page needs of the main window that holds it: the full
// disconnect, the status bar and control states, the notebook and the navigation
// bar, the preference BackCompatibility and the node's texts. TMainForm implements it; every member has a harmless
// default so the page runs on its own (tests, tools).
#include <QString>
#include <array>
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
    // A new connection's page is shown from its top, wherever the last one was
    // scrolled.
    virtual void ScrollCommPageToTop() {}
    // Selects item `index` of VertListViewComm without running its click handler;
    // -1 selects none.
    virtual void SelectCommItem(int index) { Q_UNUSED(index); }
    // The caption of item `index` of VertListViewComm.
    virtual QString CommItemCaption(int index) const;
    // DCOutHeader takes the caption and image of item `index`.
    virtual void SetCommHeader(int index) { Q_UNUSED(index); }
    // Lets the main window paint what is pending.
    virtual void RepaintMainWindow() {}

    // TMainForm::StartArchiveReading: reads the selected archives of a module
    // type; false when the reading failed (the caller then disconnects). Without a
    // reading window nothing is read, and nothing failed.
    virtual bool StartArchiveReading(int moduleType, const std::array<quint8, 14> &selected)
    {
        Q_UNUSED(moduleType);
        Q_UNUSED(selected);
        return true;
    }

    // The texts of LabelDescrVal and LabelNameVal: the connected node's
    // description and name (the profile graph's title).
    virtual QString NodeDescription() const { return QString(); }
    virtual QString NodeName() const { return QString(); }
};

} // namespace tw
