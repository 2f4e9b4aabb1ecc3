/*
 * Builds the preferences dialog and moves settings between its public fields and its controls. The
 * caller fills the fields. Each time the dialog is shown, FormActivate copies the fields into the
 * controls and enables them according to the instance. Only OK copies the controls back into the
 * fields and sets Result to 1; Cancel leaves every field as it was. While the dialog is open the
 * error colour lives in panelColor_, which a click on the panel or Default can change, and it
 * reaches ColorErrLog only through OK.
 */
#include "core/Preferences.h"

#include "model/AppSettings.h"
#include "model/StringIds.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace tw {
namespace {
// Sets the Qt object name and returns the same pointer with its own type, so a widget can be
// created, named and stored in one expression.
template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A spin box whose range includes both ends, low and high.
QSpinBox *spin(QWidget *parent, const char *name, int low, int high)
{
    auto *s = named(new QSpinBox(parent), name);
    s->setRange(low, high);
    return s;
}
} // namespace

TPreferenceForm::TPreferenceForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreferenceForm"));
    setWindowTitle(LoadStr(IDS_PREFERENCES_CAPTION));
    BuildLayout();
}

void TPreferenceForm::BuildLayout()
{
    // Every widget below is created with the dialog or a group box as parent, and each layout is
    // set on a widget or added to one, so the dialog owns and deletes them all.
    auto *layout = new QVBoxLayout(this);

    auto *general = named(new QGroupBox(QStringLiteral("General"), this), "GroupGeneral");
    auto *g = new QVBoxLayout(general);
    CBoxDetailedLog = named(new QCheckBox(QStringLiteral("Detailed log"), general), "CBoxDetailedLog");
    CBoxBackwardCompatibilty = named(new QCheckBox(QStringLiteral("Backward compatibility"), general),
                                     "CBoxBackwardCompatibilty");
    CBoxStartScheduler = named(new QCheckBox(QStringLiteral("Start on scheduler mode"), general),
                               "CBoxStartScheduler");
    CBoxActivateInstance = named(
        new QCheckBox(QStringLiteral("Activate all session instances on scheduler mode "), general),
        "CBoxActivateInstance");
    CBoxStartHiddenTray = named(new QCheckBox(QStringLiteral("Start hidden in system tray"), general),
                                "CBoxStartHiddenTray");
    // The casts give the braced list one element type, which a range-for over an initializer list
    // needs.
    for (QWidget *w : {static_cast<QWidget *>(CBoxDetailedLog), static_cast<QWidget *>(CBoxBackwardCompatibilty),
                       static_cast<QWidget *>(CBoxStartScheduler), static_cast<QWidget *>(CBoxActivateInstance),
                       static_cast<QWidget *>(CBoxStartHiddenTray)})
        g->addWidget(w);
    layout->addWidget(general);

    auto *log = named(new QGroupBox(QStringLiteral("Scheduler Log"), this), "GroupSchedulerLog");
    auto *lg = new QGridLayout(log);
    CSpinMaxLogFile = spin(log, "CSpinMaxLogFile", 1, 1000);
    CSpinPageTab = spin(log, "CSpinPageTab", 1, 7);
    lg->addWidget(named(new QLabel(QStringLiteral("Maximum size"), log), "LabelMaxLogFile"), 0, 0);
    lg->addWidget(CSpinMaxLogFile, 0, 1);
    lg->addWidget(named(new QLabel(QStringLiteral("KBytes"), log), "LabelKBytes"), 0, 2);
    lg->addWidget(named(new QLabel(QStringLiteral("Display last"), log), "LabelPageTab"), 1, 0);
    lg->addWidget(CSpinPageTab, 1, 1);
    lg->addWidget(named(new QLabel(QStringLiteral("day(s)"), log), "LabelDays"), 1, 2);
    LabelErrColorLog = named(new QLabel(QStringLiteral("Set color error messages  "), log), "LabelErrColorLog");
    PanelErrColorLog = named(new QFrame(log), "PanelErrColorLog");
    PanelErrColorLog->setFrameShape(QFrame::Panel);
    PanelErrColorLog->setFrameShadow(QFrame::Sunken);
    PanelErrColorLog->setMinimumSize(40, 20);
    // Without automatic background filling, the Window colour set by SetPanelColor would not be
    // painted on the frame.
    PanelErrColorLog->setAutoFillBackground(true);
    PanelErrColorLog->setCursor(Qt::PointingHandCursor);
    // A plain frame has no click signal, so the dialog watches its events and treats a mouse
    // release as a click (see eventFilter).
    PanelErrColorLog->installEventFilter(this);
    lg->addWidget(LabelErrColorLog, 2, 0);
    lg->addWidget(PanelErrColorLog, 2, 1);
    layout->addWidget(log);

    auto *dialup = named(new QGroupBox(QStringLiteral("Dial-Up Networking"), this), "GroupDialUp");
    auto *dg = new QVBoxLayout(dialup);
    CBoxModemAuto = named(
        new QCheckBox(QStringLiteral("Use first available modem port instead of RAS phonebook entries"), dialup),
        "CBoxModemAuto");
    dg->addWidget(CBoxModemAuto);

    auto *kzb = named(new QGroupBox(QStringLiteral("Data Transfer to KZB"), this), "GroupKzb");
    auto *kg = new QGridLayout(kzb);
    CBoxSyncKzbLoader = named(
        new QCheckBox(QStringLiteral("Synchronized (wait until data transfer is completed)"), kzb),
        "CBoxSyncKzbLoader");
    // What the choice means for a reading handed to the loader, said where it is made.
    CBoxSyncKzbLoader->setToolTip(QStringLiteral(
        "On: a manual reading or a session with \"Insert data into KZB\" waits for the loader's answer (at most "
        "\"Maximum waiting\"); a hand-off the loader refuses goes on the \"Transfer to KZB\" recovery list.\n"
        "Off: the reading is done once the loader has started. Its success says nothing of the loader, and a "
        "hand-off the loader refuses is on no list (only one that cannot start is). Recovery on the "
        "\"Transfer to KZB\" list needs this option."));
    // Minutes, from 1 to 20, matching the "min." label beside it.
    CSpinTimeOutKZB = spin(kzb, "CSpinTimeOutKZB", 1, 20);
    CBoxCheckDuplicates = named(new QCheckBox(QStringLiteral("Check insert duplicates"), kzb),
                                "CBoxCheckDuplicates");
    // The checkbox spans all three grid columns so its long text does not widen the label column.
    kg->addWidget(CBoxSyncKzbLoader, 0, 0, 1, 3);
    kg->addWidget(named(new QLabel(QStringLiteral("Maximum waiting"), kzb), "LabelTimeOutKZB"), 1, 0);
    kg->addWidget(CSpinTimeOutKZB, 1, 1);
    kg->addWidget(named(new QLabel(QStringLiteral("min."), kzb), "LabelMinutes"), 1, 2);
    kg->addWidget(CBoxCheckDuplicates, 2, 0, 1, 3);
    layout->addWidget(kzb);

    auto *language = named(new QGroupBox(QStringLiteral("Language"), this), "GroupLanguage");
    auto *lang = new QVBoxLayout(language);
    ComboBoxLanguage = named(new QComboBox(language), "ComboBoxLanguage");
    ComboBoxLanguage->addItems({QStringLiteral("English"), QStringLiteral("Italian")});
    // A language without its texts cannot be chosen.
    if (auto *items = qobject_cast<QStandardItemModel *>(ComboBoxLanguage->model()))
        for (int i = 0; i < items->rowCount(); ++i)
            if (!LanguageAvailable(i)) {
                // The item stays in the list at its place, so a combo index still equals a
                // LocaleID value; disabled, it cannot be picked by the user.
                items->item(i)->setEnabled(false);
                items->item(i)->setToolTip(LoadStr(IDS_LANGUAGE_NO_TEXTS));
            }
    lang->addWidget(ComboBoxLanguage);
    // Dial-up and language side by side: the dialog fits a 600-pixel screen.
    auto *row = new QHBoxLayout;
    // Stretch factor 1 gives the dial-up group all the extra width, while the language group keeps
    // its natural width.
    row->addWidget(dialup, 1);
    row->addWidget(language);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    BtnDefault = named(new QPushButton(QStringLiteral("&Default"), this), "BtnDefault");
    BtnOk = named(new QPushButton(QStringLiteral("&OK"), this), "BtnOk");
    BtnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "BtnCancel");
    // Pressing Enter in the dialog presses OK.
    BtnOk->setDefault(true);
    buttons->addWidget(BtnDefault);
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    connect(BtnOk, &QPushButton::clicked, this, &TPreferenceForm::BtnOkClick);
    // Cancel only closes the dialog as rejected; no field and not Result is written.
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnDefault, &QPushButton::clicked, this, &TPreferenceForm::BtnDefaultClick);
}

void TPreferenceForm::SetPanelColor(int colorRef)
{
    // Kept in the same integer form as ColorErrLog, so OK can store it without converting back.
    panelColor_ = colorRef;
    QPalette pal = PanelErrColorLog->palette();
    // The Window role is the background the frame fills when auto-fill is on.
    pal.setColor(QPalette::Window, ColorFromRef(colorRef));
    PanelErrColorLog->setPalette(pal);
}

void TPreferenceForm::FormActivate()
{
    // The quint8 fields act as booleans here: any non-zero value checks the box, and OK writes
    // back only 0 or 1.
    CBoxDetailedLog->setChecked(Detailed);
    CBoxBackwardCompatibilty->setChecked(BackCompatibility);
    CBoxStartScheduler->setChecked(StartMode);
    CBoxActivateInstance->setChecked(ActivateInstances);
    CBoxStartHiddenTray->setChecked(Hide);
    CBoxSyncKzbLoader->setChecked(SyncKZBLoader);
    // setValue clamps to the spin ranges. A MaxLogfile of 0 shows as 1 and a LogPageTab of 9 shows
    // as 7, and an OK then stores the clamped values.
    CSpinMaxLogFile->setValue(MaxLogfile);
    CSpinPageTab->setValue(LogPageTab);
    CSpinTimeOutKZB->setValue(TimeOutKZBLoader);
    CBoxCheckDuplicates->setChecked(CheckDuplicates);
    CBoxModemAuto->setChecked(ModemAuto);
    // This also resets panelColor_, so an OK without a new pick stores the same colour back.
    SetPanelColor(ColorErrLog);
    // The index is the language's place in the list built in BuildLayout: 0 English, 1 Italian.
    ComboBoxLanguage->setCurrentIndex(LocaleID);

    // Only instance 1 changes the shared preferences; every instance keeps
    // "Backward compatibility", "&Default", "&OK" and "&Cancel".
    const bool editable = InstanceNumber == 1;
    const QList<QWidget *> keep{CBoxBackwardCompatibilty, BtnOk, BtnCancel, BtnDefault};
    // findChildren searches all descendants, so labels, spin boxes and the colour panel inside the
    // group boxes are reached too.
    for (QWidget *w : findChildren<QWidget *>()) {
        // Group boxes are skipped because disabling one would disable everything inside it,
        // including the Backward compatibility box that must stay usable.
        if (keep.contains(w) || qobject_cast<QGroupBox *>(w))
            continue;
        // Enabled is set both ways, so every show takes its state from the current InstanceNumber.
        w->setEnabled(editable);
    }
}

void TPreferenceForm::showEvent(QShowEvent *event)
{
    // This runs before the base class shows the dialog, so each show starts from the current
    // fields and drops edits left by an earlier Cancel.
    FormActivate();
    QDialog::showEvent(event);
}

void TPreferenceForm::BtnOkClick()
{
    // Only this path sets Result; Cancel leaves it at whatever the caller had.
    Result = 1;
    Detailed = CBoxDetailedLog->isChecked();
    BackCompatibility = CBoxBackwardCompatibilty->isChecked();
    StartMode = CBoxStartScheduler->isChecked();
    ActivateInstances = CBoxActivateInstance->isChecked();
    Hide = CBoxStartHiddenTray->isChecked();
    SyncKZBLoader = CBoxSyncKzbLoader->isChecked();
    MaxLogfile = CSpinMaxLogFile->value();
    LogPageTab = CSpinPageTab->value();
    TimeOutKZBLoader = CSpinTimeOutKZB->value();
    CheckDuplicates = CBoxCheckDuplicates->isChecked();
    ModemAuto = CBoxModemAuto->isChecked();
    ColorErrLog = panelColor_;
    // A stored language the list does not know shows none; it is kept unless the
    // user picks one.
    if (ComboBoxLanguage->currentIndex() >= 0)
        LocaleID = ComboBoxLanguage->currentIndex();
    // accept ends the dialog with QDialog::Accepted, after all fields are written.
    accept();
}

void TPreferenceForm::BtnDefaultClick()
{
    // A default-constructed settings object supplies the values. Only the controls change, so
    // Cancel after Default keeps the old fields.
    const TAppSettings d;
    CBoxDetailedLog->setChecked(d.Detailed);
    CBoxBackwardCompatibilty->setChecked(d.BackCompatibility);
    CBoxStartScheduler->setChecked(d.StartMode);
    CBoxActivateInstance->setChecked(d.ActivateInstances);
    CBoxStartHiddenTray->setChecked(d.Hide);
    CBoxSyncKzbLoader->setChecked(d.SyncKZBLoader);
    CSpinMaxLogFile->setValue(d.MaxLogfile);
    CSpinPageTab->setValue(d.LogPageTab);
    CSpinTimeOutKZB->setValue(d.TimeOutKZBLoader);
    CBoxCheckDuplicates->setChecked(d.CheckDuplicates);
    CBoxModemAuto->setChecked(d.ModemAuto);
    SetPanelColor(d.ColorErrLog);
    ComboBoxLanguage->setCurrentIndex(0); // English
}

void TPreferenceForm::PanelErrColorLogClick()
{
    // The picker opens at the panel's current colour and is a local object, gone when the method
    // returns.
    QColorDialog ColorDlg(ColorFromRef(panelColor_), this);
    ColorDlg.setObjectName(QStringLiteral("ColorDlg"));
    // Only an accepted pick changes the panel; closing the picker any other way keeps the earlier
    // colour.
    if (ExecModal(&ColorDlg) == QDialog::Accepted)
        SetPanelColor(ColorToRef(ColorDlg.currentColor()));
}

bool TPreferenceForm::eventFilter(QObject *watched, QEvent *event)
{
    // The enabled check stops instances other than 1 from changing the colour, since FormActivate
    // disables the panel for them.
    if (watched == PanelErrColorLog && event->type() == QEvent::MouseButtonRelease && PanelErrColorLog->isEnabled())
        PanelErrColorLogClick();
    // The filter never swallows the event, so the panel still receives it.
    return QDialog::eventFilter(watched, event);
}

} // namespace tw
