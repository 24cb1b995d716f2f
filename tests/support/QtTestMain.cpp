// The main of the GUI test binaries: one QApplication for every test, on the
// offscreen platform unless the environment chose another.
#include "app/pSanitizerOptions.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    CheckLeaksBeforeQtEnds();
    return result;
}
