#pragma once
// A site database in a temporary program folder, with helpers that build groups,
// nodes and sessions, and that find the controls of the session dialogs.
#include "core/MainSite.h"
#include "core/Utils.h"
#include "sitemap/SessionList.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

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

} // namespace twtest
