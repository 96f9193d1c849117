// SPDX-License-Identifier: MIT
// Opens the search window, runs one search the way a click does, and
// reports the time from the click to the return of the search run.
//
// usage: form1_bench PATTERN FOLDER [--subfolders] [--screenshot FILE.png]
// Prints "ms N", "count TEXT" (the last count shown) and "rows N". With
// --screenshot the window is saved after the search, as it is on screen.
#include "form1.h"
#include "toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: form1_bench PATTERN FOLDER [--subfolders] [--screenshot FILE.png]\n");
    return 2;
  }
  const qsizetype shotAt = args.indexOf(QStringLiteral("--screenshot"));
  const QString shot = shotAt > 0 ? args.value(shotAt + 1) : QString();

  Form1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "the window was never shown\n");
    return 1;
  }
  form.txtSearchCriteria()->setText(args[1]);
  form.txtSearchPath()->setText(args[2]);
  form.chkIncludeSubFolders()->setChecked(args.contains(QStringLiteral("--subfolders")));

  QElapsedTimer clock;
  clock.start();
  form.Command1()->click();
  const qint64 ms = clock.elapsed();
  // Let the last deferred paints and list rows reach the screen.
  QTest::qWait(100);

  std::printf("ms %lld\ncount %s\nrows %d\n", static_cast<long long>(ms), qPrintable(form.lblFileCount()->text()),
              form.List1()->count());
  if (!shot.isEmpty() && !form.grab().save(shot)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(shot));
    return 1;
  }
  return 0;
}
