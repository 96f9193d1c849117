// SPDX-License-Identifier: MIT
// Times a double-click on a result row until the details window is on
// screen with every export name in its list, and the memory it adds.
//
// usage: details_bench FILE [ROUNDS]
// Prints one line per round: "round N: MS ms, extra KB KiB, kept KB KiB,
// rows R" (kept: what the process still holds once the window has closed)
// and a closing "median ms / max extra KiB / max kept KiB" line. Each round searches afresh, so
// the record's contents are read inside the double-click every time.
#include "form1.h"
#include "frmitemdetails.h"
#include "toolkit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Kibibytes of one line of /proc/self/status ("VmRSS", "VmHWM").
long statusKib(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// Restarts the peak-RSS mark at the current RSS.
void resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Waits for the first paint of the export list's rows, notes the time and
// the row count, and closes the window.
class ShownProbe : public QObject {
 public:
  QElapsedTimer clock;
  qint64 shownMs = -1;
  int rows = -1;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || shownMs >= 0) return false;
    auto* window = qobject_cast<frmItemDetails*>(QApplication::activeModalWidget());
    if (!window || watched != window->lstExportTable()->viewport()) return false;
    rows = window->lstExportTable()->model()->rowCount();
    QTimer::singleShot(0, window, [this, window] {
      shownMs = clock.elapsed();
      window->close();
    });
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: details_bench FILE [ROUNDS]\n");
    return 2;
  }
  const QFileInfo target(QString::fromLocal8Bit(argv[1]));
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

  Form1 form;
  form.show();
  form.txtSearchPath()->setText(target.absolutePath());
  form.txtSearchCriteria()->setText(target.fileName());

  ShownProbe probe;
  app.installEventFilter(&probe);
  std::vector<qint64> times;
  long maxExtra = 0, maxKept = 0;
  for (int round = 1; round <= rounds; ++round) {
    form.Command1_Click();
    if (form.List1()->count() != 1) {
      std::fprintf(stderr, "search for %s found %d rows\n", argv[1], form.List1()->count());
      return 1;
    }
    // Let the view learn of the row before selecting it.
    app.processEvents();
    form.List1()->setCurrentIndex(form.List1()->model()->index(0, 0));
    app.processEvents();

    probe.shownMs = -1;
    resetPeak();
    const long base = statusKib("VmRSS");
    probe.clock.start();
    form.List1_DblClick();
    const long extra = statusKib("VmHWM") - base;
    // The window is gone: what it took should be back.
    app.processEvents();
    const long kept = statusKib("VmRSS") - base;
    if (probe.shownMs < 0) {
      std::fprintf(stderr, "the details window was never painted\n");
      return 1;
    }
    times.push_back(probe.shownMs);
    maxExtra = std::max(maxExtra, extra);
    maxKept = std::max(maxKept, kept);
    std::printf("round %d: %lld ms, extra %ld KiB, kept %ld KiB, rows %d\n", round,
                static_cast<long long>(probe.shownMs), extra, kept, probe.rows);
  }
  std::sort(times.begin(), times.end());
  std::printf("median %lld ms, max %lld ms, max extra %ld KiB, max kept %ld KiB\n",
              static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.back()), maxExtra, maxKept);
  return 0;
}
