#include "LineHarness.h"
#include "TestMain.h"

class TestLineDialogs : public QObject {
    Q_OBJECT
};

TW_TEST_MAIN(TestLineDialogs)
#include "tst_dialogs.moc"
