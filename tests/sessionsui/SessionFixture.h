#pragma once
// A site database in a temporary program folder, with helpers that build groups,
// nodes and sessions, that find the controls of the session dialogs and that
// fill and confirm them.
#include "model/MainSite.h"
#include "model/Utils.h"
#include "sitemap/AddNode.h"
#include "sitemap/EditSession.h"
#include "sitemap/SessionList.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

using namespace tw;

namespace twtest {

struct SiteFixture {
    QTemporaryDir dir;
    std::unique_ptr<TSiteDatabase> db;

    explicit SiteFixture(int instance = 1)
    {
        db = std::make_unique<TSiteDatabase>(folder(), instance);
    }
    QString folder() const { return dir.path() + QLatin1Char('/'); }

    TGroupDescr *group(const QString &name, const QString &parent = QString(), const QString &descr = QString())
    {
        auto g = std::make_unique<TGroupDescr>();
        g->Name = name;
        g->ParentName = parent;
        g->Description = descr;
        TGroupDescr *raw = g.get();
        db->AddGroup(std::move(g));
        return raw;
    }
    TNodeDescr *node(const QString &name, const QString &groupName, const QString &descr = QString())
    {
        auto n = std::make_unique<TNodeDescr>(db->NewNodeDefaults());
        n->Name = name;
        n->GroupName = groupName;
        n->Description = descr;
        n->ArchivesSeed = name;
        TNodeDescr *raw = n.get();
        db->AddNode(std::move(n));
        return raw;
    }
    // A VQM session that reads Voltages, with the given nodes.
    TSessionDescr *session(const QString &name, const QStringList &nodes = {}, bool active = true)
    {
        auto s = std::make_unique<TSessionDescr>(tw::NewSessionDefaults(folder(), db->KzbLoaderPath()));
        s->Name = name;
        s->NodeNames = nodes;
        s->Active = active ? 1 : 0;
        s->ReadArchive[0] = 1;
        TSessionDescr *raw = s.get();
        db->AddSession(std::move(s));
        return raw;
    }
};

// A child control by name; aborts the test program when it is missing.
template <typename T>
T *control(const QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("control %s not found", name);
    return w;
}

// A modal runner for the session dialogs: the session dialog gets `name`, the
// node `node` attached when it has none (through the attach-nodes dialog, which
// this runner confirms too), the first archive ticked, and OK.
inline int ConfirmSessionDialog(QDialog *d, const QString &name, const QString &node)
{
    if (auto *add = qobject_cast<tw::TAddNodeDlg *>(d)) {
        add->FillTree();
        add->AddNodeName(node);
        add->BtnOkClick();
        return add->result();
    }
    auto *dlg = qobject_cast<tw::TNewSessionDlg *>(d);
    if (!dlg)
        return 0;
    dlg->show();
    control<QLineEdit>(dlg, "EditName")->setText(name);
    if (dlg->Session->NodeNames.isEmpty())
        control<QPushButton>(dlg, "BtnAddNode")->click();
    control<QCheckBox>(dlg, "CBoxRead1")->setChecked(true);
    control<QPushButton>(dlg, "BtnOk")->click();
    return dlg->result();
}

} // namespace twtest
