/*
 * Small helpers that create widgets for setup forms: each one builds a widget under the given
 * parent, names it from a Latin-1 literal and returns it. The two ShowChoice overloads put a
 * stored choice number into a radio group or a combo box, each handling out-of-range values its
 * own way.
 */
#include "setups/SetupForm.h"

#include "platform/RadioGroup.h"
#include "platform/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

namespace tw {
namespace formkit {

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out << QString::fromLatin1(s);
    return out;
}

// The page is created under the tab widget and then added as a tab with its caption.
QWidget *tab(QTabWidget *tabs, const char *name, const QString &caption)
{
    auto *w = new QWidget(tabs);
    w->setObjectName(QString::fromLatin1(name));
    tabs->addTab(w, caption);
    return w;
}

QGroupBox *group(QWidget *parent, const char *name, const QString &caption)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QComboBox *combo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *b = new QComboBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->addItems(items);
    return b;
}

// When typedEntry is false, the spin box's line edit is made read-only so no text can be typed
// into it.
QSpinBox *spin(QWidget *parent, const char *name, int min, int max, bool typedEntry)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    if (!typedEntry)
        if (auto *line = s->findChild<QLineEdit *>())
            line->setReadOnly(true);
    return s;
}

TRadioGroup *radio(QWidget *parent, const char *name, const QString &title, const QStringList &items)
{
    auto *r = new TRadioGroup(title, items, parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

// The format is read as Latin-1 and filled with the single value.
QString fmt(const char *format, double value) { return Format(QString::fromLatin1(format), {value}); }

} // namespace formkit

void ShowChoice(TRadioGroup *group, int value)
{
    // A value past the end shows the last item; for example, with 3 items a value of 5 shows index
    // 2. A negative value clears the choice, and so does any value when the group has no items.
    if (value >= group->Count())
        value = group->Count() - 1;
    group->SetItemIndex(value < 0 ? -1 : value);
}

void ShowChoice(QComboBox *box, int value)
{
    // Unlike the radio group, an out-of-range value is not clamped: with 3 items, a value of 3
    // shows no choice (-1).
    box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
}

} // namespace tw
