#include "LineHarness.h"
#include "TestMain.h"

class TestLineSocket : public QObject {
    Q_OBJECT
};

TW_TEST_MAIN(TestLineSocket)
#include "tst_socket.moc"
