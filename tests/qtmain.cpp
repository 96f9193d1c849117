// SPDX-License-Identifier: MIT
// main() for the window tests: the widgets need a QApplication on a real
// display: X11 (Xvfb under CI) unless QT_QPA_PLATFORM names another, as
// tests/wayland.sh does for a Wayland compositor.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens at build time, where there may be no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Never the desktop's own Wayland session by chance: X11 unless asked.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Qt 6.4's Wayland client now and then waits forever for its event thread
  // while the application is destroyed. The results are in by then: leave
  // without that.
  if (QGuiApplication::platformName() == QLatin1String("wayland")) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
