#pragma once
// The scheduler log pages: today's log and up to six earlier days, one tab each,
// read from the day files of the "SchedulerLog" folder. An earlier day's file of
// at least the size limit is moved aside instead of loaded (today's never is).
// Each page has a pop-up menu (Select All, Delete, Open KZBLoader Log); a press on
// a session-id link, or the menu item, opens the loader's log in the log viewer on
// a copy that is deleted a few seconds after the viewer started.
#include "platform/DateTime.h"
#include "sessions/RichEditWithLinks.h"

#include <QMap>
#include <QObject>
#include <array>
#include <functional>

class QAction;
class QMenu;
class QTabWidget;

namespace tw {

class TSchedulerLog;

// "dd-mm-yyyy": the date as day file names hold it.
QString SchedulerLogDateText(TDateTime day);
// "Scheduler_S<instance>_<dd-mm-yyyy>.log".
QString SchedulerLogFileName(int instance, TDateTime day);
// The name a day file is moved aside to: its own name, " Saved on " and the
// moment, all without '/' or ':' ("... Saved on 14-12-2026 21 30 05.log").
QString SchedulerLogMovedName(int instance, TDateTime day, TDateTime now);
// A tab's caption: "dd/mm/yyyy, Weekday".
QString SchedulerLogPageCaption(TDateTime day);
// The pages shown for the setting LogPageTab: 1 to 7.
int SchedulerLogPageCount(int logPageTab);
// The session id passed to the viewer: the text when it is exactly 12 digits (the
// loader's Session ID), else none.
QString ViewerSessionId(const QString &text);

class TSchedulerLogPages : public QObject {
    Q_OBJECT
public:
    static constexpr int kPages = 7;

    // Builds the seven tabs with their views and menus on `pages` (tabs of pages 1
    // to 6 hidden until a load shows them).
    explicit TSchedulerLogPages(QTabWidget *pages, QObject *parent = nullptr);

    // --- Settings, set by the owner before a load --------------------------------
    QString LogFolder;    // the "SchedulerLog" folder, ending with "/"
    QString LoaderFolder; // the loader's folder, ending with "/"
    int InstanceNumber = 1;
    int MaxLogfileKBytes = 200;
    int LogPageTab = 7;
    int ErrorColor = 0x0000FF;
    TDateTime LogDate = 0;
    // True while today's view may take the focus and scroll (the window shown with
    // the scheduler page); none: never.
    std::function<bool()> PageShown;
    // The wait between the viewer's start and the copy's removal (4 s while events
    // are processed); tests replace it.
    std::function<void(int milliseconds)> Wait;

    // --- Controls ------------------------------------------------------------------
    QTabWidget *PageControl = nullptr;
    std::array<QWidget *, kPages> Tabs{};
    std::array<TRichEditWithLinks *, kPages> Views{};
    std::array<QMenu *, kPages> Menus{};
    std::array<QAction *, kPages> ItemSelectAll{}, ItemDelete{}, ItemLog{};

    // Gives the log writer today's view and day file.
    void Attach(TSchedulerLog &log);

    // Rebuilds all pages from their files.
    void Load();
    // Today's day file.
    QString TodayFile() const;
    QString DayFile(TDateTime day) const;
    // The loader's log, the viewer and the viewer's copy number n.
    QString LoaderLogFile() const;
    QString ViewerProgram() const;
    QString ViewerCopyFile(int copy) const;

    // Brings the start of today's last line into view (when the page is shown).
    void ScrollToday();
    // The commands of page k.
    void MenuOpened(int page);
    void SelectAll(int page);
    // Asks, removes the selection of page k's view, writes today's file through
    // `save` and reloads every page.
    void Delete(int page, const std::function<void()> &save);
    // The Delete key in any view: acts on today's view only.
    void DeleteKey(const std::function<void()> &save);
    // Opens the loader's log in the viewer; `sessionId` is passed when it is a
    // session id (ViewerSessionId).
    void OpenLoaderLog(const QString &sessionId);
    // The copy numbers the viewers we started are showing now.
    QList<int> CopiesInUse() const;

Q_SIGNALS:
    // A view's link was pressed (any page).
    void HyperlinkClicked(tw::TRichEditWithLinks *view, int cpMin, int cpMax, const QString &text);
    // A page's "Open KZBLoader Log" item, and its Delete item and key: the owner
    // runs them (the window writes today's file).
    void OpenLoaderLogRequested();
    void DeleteRequested(int page);
    void DeleteKeyPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadPage(int page, TDateTime day, bool today);
    void addNote(int page, const QString &text);
    void markLinks(TRichEditWithLinks *view);
    // The start of today's last line in view, the last line above the scroll bar.
    void showLastLine();
    // Today's cursor to the start of its last line, and the view follows it from
    // now on. True when the page is shown.
    bool FollowLastLine();

    // Viewer processes by copy number.
    QMap<int, qint64> viewers_;
    int lastLineStart_ = 0;
    QString todayLoadedFrom_; // the day file today's view was last loaded from
    // Today's view follows its last line (until the user scrolls it): when the
    // view's layout settles later, or a long line brings the horizontal scroll
    // bar, it is scrolled again.
    bool followEnd_ = false;
};

} // namespace tw
