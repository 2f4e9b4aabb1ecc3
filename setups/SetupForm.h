#pragma once
// Small builders of the setup editors' forms: every control gets its name as
// objectName. And the rule by which the editors show a record value in a choice
// control.
#include <QString>
#include <QStringList>

#include <initializer_list>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace tw {

class TRadioGroup;

namespace formkit {

QStringList list(std::initializer_list<const char *> items);
// A page of a page control.
QWidget *tab(QTabWidget *tabs, const char *name, const QString &caption);
QGroupBox *group(QWidget *parent, const char *name, const QString &caption);
QCheckBox *check(QWidget *parent, const char *name, const QString &caption);
QLineEdit *edit(QWidget *parent, const char *name);
QComboBox *combo(QWidget *parent, const char *name, const QStringList &items);
// A spin edit over [min, max]; without typed entry the arrows alone change it.
QSpinBox *spin(QWidget *parent, const char *name, int min, int max, bool typedEntry);
TRadioGroup *radio(QWidget *parent, const char *name, const QString &title, const QStringList &items);
// A number formatted as the program's format strings do ("%-6.2f", "%3.1f").
QString fmt(const char *format, double value);

} // namespace formkit

// A record value shown in a radio group: beyond its last choice the last, below 0
// none. A group showing none reads back as -1 (ItemIndex).
void ShowChoice(TRadioGroup *group, int value);
// A record value shown in a list: outside the list, none (read back as -1).
void ShowChoice(QComboBox *box, int value);

} // namespace tw
