/*
 * Builds and drives the scheduler log tabs. Today's page is written by TSchedulerLog through the
 * callbacks Attach installs; up to six earlier days are read from their RTF day files. Load
 * refreshes every shown page from disk, moving an oversized earlier day's file aside, then puts
 * today's view back on its last line. FollowLastLine, showLastLine and the scroll-bar and Show
 * handlers share followEnd_, so today's last line stays in sight until the user scrolls. Menu
 * items and the Delete key become signals that the owner acts on. OpenLoaderLog hands a copy of
 * the loader's log to a viewer process and removes the copy after a wait.
 */
#include "sessions/SchedulerLogPages.h"

#include "model/Launch.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/Processes.h"
#include "platform/RegularFile.h"
#include "sessions/SchedulerLog.h"
#include "sessions/StringIds.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tw {

namespace {
// Copy numbers run from 1; no viewer starts once all 100 belong to live viewer processes.
constexpr int kViewerCopies = 100;
// Milliseconds the copy is kept after its viewer starts, passed to Wait.
constexpr int kViewerWaitMs = 4000;
// Today's view holds the last so many lines; its day file holds them all.
constexpr int kTodayViewLines = 5000;

// Day file names take the date text with '/' replaced by '-', since '/' would separate folders.
QString dashed(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('/'), QLatin1Char('-'));
    return out;
}
} // namespace

QString SchedulerLogDateText(TDateTime day) { return dashed(DateToStr(day)); }

QString SchedulerLogFileName(int instance, TDateTime day)
{
    return Format(LoadStr(IDS_LOG_DAY_FILE_NAME), {instance, SchedulerLogDateText(day)});
}

QString SchedulerLogMovedName(int instance, TDateTime day, TDateTime now)
{
    QString moment = dashed(DateToStr(now)) + QLatin1Char(' ') + TimeToStr(now);
    // The moment's ':' become blanks, so the moved name holds neither '/' nor ':'.
    moment.replace(QLatin1Char(':'), QLatin1Char(' '));
    return Format(LoadStr(IDS_LOG_DAY_FILE_NAME),
                  {instance, SchedulerLogDateText(day) + LoadStr(IDS_LOG_SAVED_ON) + moment});
}

QString SchedulerLogPageCaption(TDateTime day)
{
    // The weekday name comes from the C locale, so it does not follow the user's locale.
    return DateToStr(day) + QStringLiteral(", ") + QLocale::c().dayName(ToQDateTime(day).date().dayOfWeek());
}

// E.g. 0 gives 1 page, today only, and 9 gives all 7.
int SchedulerLogPageCount(int logPageTab) { return std::clamp(logPageTab, 1, TSchedulerLogPages::kPages); }

QString ViewerSessionId(const QString &text)
{
    // Only exactly 12 ASCII digits pass. Anything else, such as an id cut short at a line's end,
    // gives an empty string, and the viewer gets no id argument.
    if (text.size() != TSchedulerLog::kSessionIdLength)
        return QString();
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    return text;
}

TSchedulerLogPages::TSchedulerLogPages(QTabWidget *pages, QObject *parent) : QObject(parent), PageControl(pages)
{
    PageControl->setTabPosition(QTabWidget::South);
    for (int k = 0; k < kPages; ++k) {
        // Page 0's names have no suffix and the others end in their index, e.g. RichScheduler3, so
        // each object name is unique.
        const QString suffix = k == 0 ? QString() : QString::number(k);
        auto *tab = new QWidget(PageControl);
        tab->setObjectName(QStringLiteral("SchedulerTab") + suffix);
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new TRichEditWithLinks(tab);
        view->setObjectName(QStringLiteral("RichScheduler") + suffix);
        if (k == 0)
            view->MaxLines = kTodayViewLines; // today's file keeps every line
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The filter takes Delete presses in every view and the Show event of today's view.
        view->installEventFilter(this);
        layout->addWidget(view);
        auto *menu = new QMenu(view);
        menu->setObjectName(QStringLiteral("PopupMenuScheduleReport") + suffix);
        ItemSelectAll[k] = menu->addAction(LoadStr(IDS_LOG_SELECT_ALL));
        ItemSelectAll[k]->setObjectName(QStringLiteral("ItemReportSelectAll") + suffix);
        ItemDelete[k] = menu->addAction(LoadStr(IDS_LOG_DELETE));
        ItemDelete[k]->setObjectName(QStringLiteral("ItemReportDelete") + suffix);
        ItemLog[k] = menu->addAction(LoadStr(IDS_LOG_OPEN_LOADER_LOG));
        ItemLog[k]->setObjectName(QStringLiteral("ItemReportLog") + suffix);
        // Each lambda captures its page index, so one set of handlers serves all seven menus.
        connect(menu, &QMenu::aboutToShow, this, [this, k] { MenuOpened(k); });
        connect(view, &QWidget::customContextMenuRequested, menu,
                [menu, view](const QPoint &pos) { menu->popup(view->viewport()->mapToGlobal(pos)); });
        connect(ItemSelectAll[k], &QAction::triggered, this, [this, k] { SelectAll(k); });
        connect(ItemDelete[k], &QAction::triggered, this, [this, k] { Q_EMIT DeleteRequested(k); });
        connect(ItemLog[k], &QAction::triggered, this, [this] { Q_EMIT OpenLoaderLogRequested(); });
        connect(view, &TRichEditWithLinks::OnHyperlinkClicked, this, &TSchedulerLogPages::HyperlinkClicked);
        PageControl->addTab(tab, k == 0 ? LoadStr(IDS_LOG_SESSIONS_REPORT) : QString());
        // Only today's tab is visible until Load shows the days LogPageTab asks for.
        PageControl->setTabVisible(k, k == 0);
        Tabs[k] = tab;
        Views[k] = view;
        Menus[k] = menu;
    }
    Wait = [](int ms) { WaitSeconds(0, ms); };
    // While today's view follows its last line, a change of the scroll ranges
    // (the layout done later, the horizontal bar coming with a long line) keeps
    // that line in view; a scroll by the user ends the following.
    TRichEditWithLinks *today = Views[0];
    for (QScrollBar *bar : {today->horizontalScrollBar(), today->verticalScrollBar()}) {
        connect(bar, &QScrollBar::rangeChanged, this, [this, today] {
            if (followEnd_ && today->isVisible() && PageShown && PageShown())
                showLastLine();
        });
        // actionTriggered comes from user scroll actions, not from setValue, so showLastLine's own
        // scrolling does not end the following.
        connect(bar, &QScrollBar::actionTriggered, this, [this] { followEnd_ = false; });
    }
}

void TSchedulerLogPages::Attach(TSchedulerLog &log)
{
    TRichEditWithLinks *today = Views[0];
    log.AppendToView = [this, today](const QString &line, int color, bool bold) {
        // A new line switches to today's tab first.
        if (PageControl->currentIndex() != 0)
            PageControl->setCurrentIndex(0);
        // The appended line's start is kept so that MarkLink's line-relative offsets become
        // document positions.
        lastLineStart_ = today->AppendLine(line, color, bold);
        ScrollToday();
    };
    log.ReplaceLastViewLine = [today](const QString &line) { today->ReplaceLastLine(line); };
    log.MarkLink = [this, today](int offset, int length) { today->MarkLink(lastLineStart_ + offset, length); };
    log.DayFilePath = [this] { return TodayFile(); };
    log.ViewContent = [today] { return today->Rtf(); };
    log.ViewLines = [today](int count) { return today->LastLines(count); };
    // The lines the view dropped lie in the file it was loaded from, not in
    // another day's.
    log.ViewDroppedLines = [this, today](const QString &path) {
        // An empty todayLoadedFrom_, before any load, counts as a match.
        return todayLoadedFrom_.isEmpty() || path == todayLoadedFrom_ ? today->DroppedLines() : 0;
    };
}

QString TSchedulerLogPages::DayFile(TDateTime day) const
{
    return LogFolder + SchedulerLogFileName(InstanceNumber, day);
}

QString TSchedulerLogPages::TodayFile() const { return DayFile(LogDate); }

QString TSchedulerLogPages::LoaderLogFile() const
{
    return LoaderFolder + Format(LoadStr(IDS_LOG_LOADER_LOG), {InstanceNumber});
}

QString TSchedulerLogPages::ViewerProgram() const { return LoaderFolder + kLogViewerProgramName; }

QString TSchedulerLogPages::ViewerCopyFile(int copy) const
{
    return LoaderFolder + Format(LoadStr(IDS_LOG_VIEWER_COPY), {copy, InstanceNumber});
}

void TSchedulerLogPages::Load()
{
    const int pages = SchedulerLogPageCount(LogPageTab);
    // Every earlier tab is hidden first, then the first `pages` tabs are shown, so lowering
    // LogPageTab hides the rest; e.g. 3 shows today and the two days before it.
    for (int k = 1; k < kPages; ++k)
        PageControl->setTabVisible(k, false);
    for (int k = 0; k < pages; ++k) {
        PageControl->setTabVisible(k, true);
        loadPage(k, LogDate - k, k == 0);
    }
    // The views of hidden pages are emptied so they keep no stale day.
    for (int k = pages; k < kPages; ++k)
        Views[k]->Clear();
    // Today's page opens at the start of its last line, also when no line was
    // added since the day file was read (a restart).
    if (FollowLastLine() && Views[0]->isVisible())
        showLastLine();
}

void TSchedulerLogPages::loadPage(int page, TDateTime day, bool today)
{
    TRichEditWithLinks *view = Views[page];
    PageControl->setTabText(page, SchedulerLogPageCaption(day));
    view->Clear();
    const QString path = DayFile(day);
    // Recorded before the existence check, so a missing today's file still names the path
    // ViewDroppedLines compares against.
    if (today)
        todayLoadedFrom_ = path;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // MaxLogfileKBytes counts units of 1024 bytes; e.g. 200 gives 204800, and an earlier day's
    // file of that size or more is moved, not loaded.
    const qint64 limit = qint64(MaxLogfileKBytes) * 1024;
    if (!today && info.size() >= limit) {
        const QString moved = LogFolder + SchedulerLogMovedName(InstanceNumber, day, tw::Now());
        // The notice, the moved name and an empty line are shown whether or not the rename works;
        // a failed move adds the note below them.
        view->AppendLine(Format(LoadStr(IDS_LOG_EXCEEDED), {MaxLogfileKBytes}), 0, false);
        view->AppendLine(QLatin1Char('<') + QDir::toNativeSeparators(moved) + QLatin1Char('>'), 0, false);
        view->AppendLine(QString(), 0, false);
        // A name already taken is never overwritten: the file stays where it is.
        if (info.isDir() || QFileInfo::exists(moved) || !QFile::rename(path, moved))
            addNote(page, path);
        return;
    }
    QFile f(path);
    // A folder of that name, or a file that will not open, gives the note line instead of content.
    if (info.isDir() || !OpenRegularFile(f)) {
        addNote(page, path);
        return;
    }
    view->SetRtf(f.readAll());
    // Session-id links are marked again from the loaded text's plain form.
    markLinks(view);
}

void TSchedulerLogPages::addNote(int page, const QString &path)
{
    Views[page]->AppendLine(Format(LoadStr(IDS_LOG_DAY_FILE_ERROR), {QDir::toNativeSeparators(path)}), ErrorColor,
                            false);
}

void TSchedulerLogPages::markLinks(TRichEditWithLinks *view)
{
    view->MarkLinks(TSchedulerLog::SessionIdLinks(view->toPlainText()));
}

void TSchedulerLogPages::ScrollToday()
{
    if (!FollowLastLine())
        return;
    Views[0]->setFocus();
    showLastLine();
}

bool TSchedulerLogPages::FollowLastLine()
{
    TRichEditWithLinks *today = Views[0];
    // The start of the last line: its beginning shows, however long it is (the
    // view does not wrap); an empty last paragraph is no line. The cursor goes
    // there also while the page is hidden: lines appended at a cursor at the
    // end would drag it to the end of a long line, and the view would open
    // scrolled to the right.
    QTextCursor c = today->textCursor();
    c.clearSelection();
    c.movePosition(QTextCursor::End);
    // A block of length 1 holds only its terminator, so when the text ends in an empty paragraph
    // the cursor goes to the block before it.
    if (c.block().length() <= 1 && c.block().previous().isValid())
        c.movePosition(QTextCursor::PreviousBlock);
    c.movePosition(QTextCursor::StartOfBlock);
    today->setTextCursor(c);
    followEnd_ = true;
    // The cursor moves and followEnd_ is set even when the page is not shown.
    return PageShown && PageShown();
}

void TSchedulerLogPages::showLastLine()
{
    TRichEditWithLinks *today = Views[0];
    // The cursor is made visible first; then the view is scrolled to the left edge and the bottom,
    // so the last line shows its start at the bottom.
    today->ensureCursorVisible();
    today->horizontalScrollBar()->setValue(today->horizontalScrollBar()->minimum());
    today->verticalScrollBar()->setValue(today->verticalScrollBar()->maximum());
}

void TSchedulerLogPages::MenuOpened(int page)
{
    Views[page]->setFocus();
    // Delete is enabled only with a selection on that page, and the loader log item only while the
    // log exists as a regular file.
    ItemDelete[page]->setEnabled(Views[page]->textCursor().hasSelection());
    ItemLog[page]->setEnabled(QFileInfo(LoaderLogFile()).isFile());
}

void TSchedulerLogPages::SelectAll(int page) { Views[page]->selectAll(); }

void TSchedulerLogPages::Delete(int page, const std::function<void()> &save)
{
    TRichEditWithLinks *view = Views[page];
    if (!view->textCursor().hasSelection())
        return;
    if (!AskYesNo(LoadStr(IDS_LOG_DELETE_QUESTION)))
        return;
    // The selection is removed before save runs, so the file written no longer holds it; Load then
    // rebuilds every page from disk.
    view->DeleteSelection();
    if (save)
        save();
    Load();
}

void TSchedulerLogPages::DeleteKey(const std::function<void()> &save) { Delete(0, save); }

bool TSchedulerLogPages::eventFilter(QObject *watched, QEvent *event)
{
    // Today's page opens at its last line.
    if (event->type() == QEvent::Show && watched == Views[0] && followEnd_)
        showLastLine();
    // A Delete press in any view is consumed, so no view deletes text itself. The signal is sent
    // only when today's view has a selection, whichever view had the key.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        for (TRichEditWithLinks *view : Views)
            if (watched == view) {
                if (Views[0]->textCursor().hasSelection())
                    Q_EMIT DeleteKeyPressed();
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

QList<int> TSchedulerLogPages::CopiesInUse() const
{
    QList<int> copies;
    // Entries of ended viewers stay in the map; their numbers just stop counting as in use.
    for (auto it = viewers_.cbegin(); it != viewers_.cend(); ++it)
        if (ProcessAlive(it.value()))
            copies << it.key();
    return copies;
}

void TSchedulerLogPages::OpenLoaderLog(const QString &sessionId)
{
    const QList<int> inUse = CopiesInUse();
    int copy = 1;
    // The lowest free number is taken; e.g. with 1 and 3 in use, copy 2.
    while (inUse.contains(copy))
        ++copy;
    if (copy > kViewerCopies)
        return;
    const QString log = LoaderLogFile();
    const QString copyFile = ViewerCopyFile(copy);
    QFile in(log);
    if (!QFileInfo(log).isFile() || !OpenRegularFile(in)) {
        ShowError(Format(LoadStr(IDS_LOG_CANNOT_OPEN), {QDir::toNativeSeparators(log)}));
        return;
    }
    const QByteArray content = in.readAll();
    in.close();
    QFile out(copyFile);
    if (!OpenRegularFileToWrite(out, QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size()) {
        out.close();
        ShowError(Format(LoadStr(IDS_LOG_CANNOT_CREATE), {QDir::toNativeSeparators(copyFile)}));
        return;
    }
    out.close();
    QStringList arguments{copyFile};
    const QString id = ViewerSessionId(sessionId);
    if (!id.isEmpty())
        arguments << id;
    qint64 pid = 0;
    // On a failed start the copy is removed at once. On success its number is stored with the
    // process id, so CopiesInUse skips that number while the viewer runs.
    if (!StartProgram(ViewerProgram(), arguments, QString(), nullptr, &pid)) {
        ShowError(Format(LoadStr(IDS_LOG_VIEWER_NOT_STARTED), {QDir::toNativeSeparators(copyFile)}));
        QFile::remove(copyFile);
        return;
    }
    viewers_[copy] = pid;
    if (Wait)
        Wait(kViewerWaitMs);
    // The copy is removed after the wait, so the viewer must have read it by then.
    QFile::remove(copyFile);
}

} // namespace tw
