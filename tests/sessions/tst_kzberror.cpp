// The missing-loader dialog: OK only after a browse picked an existing
// "kzbloader", a refused close with a text that is no program, Cancel.
#include "TestMain.h"

#include "model/MainSite.h"

#include "platform/Dialogs.h"
#include "platform/DialogsProbe.h"
#include "sessions/KzbError.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using tw::TErrorDlg;

// Drives TErrorDlg and tw::RunMissingLoaderPrompt with the file browser and the modal run swapped
// out through tw::setFilePrompter and tw::setModalRunner, so no window waits for input; each test
// clears both hooks at its end.
class TestKzbError : public QObject {
    Q_OBJECT

    static QString program(const QTemporaryDir &dir, const QString &name)
    {
        // Writes a one-line shell script and gives the owner read, write and execute rights, so
        // the path names an existing runnable file.
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
    void okNeedsABrowsedLoader()
    {
        QTemporaryDir dir;
        const QString other = program(dir, QStringLiteral("other.exe"));
        // This name differs from "kzbloader" only in case, yet picking it enables OK below, so the
        // name check ignores case.
        const QString loader = program(dir, QStringLiteral("KzbLoader"));
        TErrorDlg dlg(QStringLiteral("/opt/kzb/kzbloader.exe"));
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("/opt/kzb/kzbloader.exe"));
        // The dialog splits the given path into the browser's folder, without a trailing slash,
        // and a default extension that keeps its dot.
        QCOMPARE(dlg.OpenDlgFolder, QStringLiteral("/opt/kzb"));
        QCOMPARE(dlg.OpenDlgDefaultExt, QStringLiteral(".exe"));
        QVERIFY(!dlg.BtnOk->isEnabled());

        QString picked = other;
        // The lambda captures `picked` by reference, so setting it between clicks changes what the
        // next browse returns.
        tw::setFilePrompter([&](const QString &, const QString &) { return picked; });
        dlg.BtnBrowseClick();
        // The browser started on the loader's file: its folder, its name and extension.
        QCOMPARE(tw::lastFilePrompt().dir, QStringLiteral("/opt/kzb/kzbloader.exe"));
        QCOMPARE(dlg.Edit1->text(), other);
        QVERIFY(!dlg.BtnOk->isEnabled());
        picked = loader;
        dlg.BtnBrowseClick();
        QVERIFY(dlg.BtnOk->isEnabled());

        // OK with a text that is no program stays open, the focus in the edit.
        dlg.Edit1->setText(QStringLiteral("bad*name"));
        dlg.BtnOkClick();
        // A result of 0 means the dialog was not accepted: it stays open, and OK stays enabled.
        QCOMPARE(dlg.result(), 0);
        QVERIFY(dlg.BtnOk->isEnabled());
        dlg.Edit1->setText(other);
        // OK accepts other.exe: pressing OK only needs the text to name an existing program, while
        // the loader's name only decides whether a browse enables OK.
        dlg.BtnOkClick();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        tw::setFilePrompter({});
    }

    void promptTakesTheTextOnlyOnOk()
    {
        QTemporaryDir dir;
        const QString loader = program(dir, tw::kLoaderProgramName);
        tw::setFilePrompter([&](const QString &, const QString &) { return loader; });
        bool ok = true;
        // Runs the dialog in place of a modal loop: one browse, then OK or Cancel as `ok` says,
        // and the dialog's result as the return value.
        tw::setModalRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<TErrorDlg *>(d);
            dlg->BtnBrowseClick();
            if (ok)
                dlg->BtnOkClick();
            else
                dlg->BtnCancelClick();
            return dlg->result();
        });
        QString program = QString();
        QCOMPARE(tw::RunMissingLoaderPrompt(nullptr, program), 1);
        QCOMPARE(program, loader);
        ok = false;
        QString unchanged = QStringLiteral("old");
        // On Cancel the prompt returns 0 and leaves the caller's string as it was.
        QCOMPARE(tw::RunMissingLoaderPrompt(nullptr, unchanged), 0);
        QCOMPARE(unchanged, QStringLiteral("old"));
        tw::setModalRunner({});
        tw::setFilePrompter({});
    }
};

TW_TEST_MAIN(TestKzbError)
#include "tst_kzberror.moc"
