/*
 * Gives each test executable one fixed start-up order through a single macro, so any test class
 * run through it gets a temporary home, its own alert ports and scripted dialog answers before its
 * first test function.
 */
#pragma once
// main() of a QtTest test: isolates the environment, then runs the test class with
// a QApplication (headless under QT_QPA_PLATFORM=offscreen).
#include "TestSupport.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QTest>

using namespace tw;

// The environment is redirected before QApplication is built, so nothing made afterwards sees the
// real home. The ScriptedMessages guard is declared before the test object, so it is destroyed
// after it and its answerers cover the whole qExec run.
#define TW_TEST_MAIN(TestObject)                                                   \
    int main(int argc, char *argv[])                                               \
    {                                                                              \
        twtest::isolateEnvironment();                                              \
        QApplication app(argc, argv);                                              \
        tw::SetApplicationNames();                                                 \
        twtest::isolatePortsAndBoxes();                                            \
        twtest::ScriptedMessages guard;                                            \
        TestObject tc;                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                 \
        return QTest::qExec(&tc, argc, argv);                                      \
    }
