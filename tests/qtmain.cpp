// SPDX-License-Identifier: MIT
// main() for the window tests: the widgets need a QApplication on a real
// display: X11 (Xvfb under CI) unless QT_QPA_PLATFORM names another, as
// tests/wayland.sh does for a Wayland compositor.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens at build time, where there may be no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Never the desktop's own Wayland session by chance: X11 unless asked.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
