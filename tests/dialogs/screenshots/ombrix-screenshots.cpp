// SPDX-License-Identifier: MIT
// Takes the README's pictures: the search window after a real search, and
// the details window of a system library opened through Get Info. Needs an X
// server; writes OUTDIR/form1.png and OUTDIR/details.png. Exits with 0 when
// both are written, 77 when FOLDER or LIBRARY is missing, else 1.
//
//   ombrix-screenshots OUTDIR [PATTERN FOLDER LIBRARY]
#include "form1.h"
#include "frmitemdetails.h"
#include "toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

bool save(QWidget* window, const QString& path) {
  QApplication::processEvents();
  if (!window->grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Runs act once on the first modal T, from the event loop that shows it.
template <class T>
void onModal(std::function<void(T*)> act) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2 && args.size() != 5) {
    std::fprintf(stderr, "usage: ombrix-screenshots OUTDIR [PATTERN FOLDER LIBRARY]\n");
    return 2;
  }
  const QDir out(args[1]);
  const QString pattern = args.size() == 5 ? args[2] : QStringLiteral("*.h");
  const QString folder = args.size() == 5 ? args[3] : QStringLiteral("/usr/include/linux");
  // The file itself: a symbolic link would be described as a link.
  const QString library =
      QFileInfo(args.size() == 5 ? args[4] : QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1")).canonicalFilePath();
  // 77: what there is to show is missing here, which is no fault of the
  // windows (the check of the driver then skips).
  if (library.isEmpty()) {
    std::fprintf(stderr, "no such library\n");
    return 77;
  }
  if (!QFileInfo(folder).isDir()) {
    std::fprintf(stderr, "no such folder: %s\n", qPrintable(folder));
    return 77;
  }

  // A window that waits for what never comes (a dialog that took another
  // file, say) must not keep the caller waiting.
  QTimer::singleShot(60000, [] {
    std::fprintf(stderr, "the windows did not get through within a minute\n");
    std::_Exit(1);
  });

  Form1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  form.txtSearchCriteria()->setText(pattern);
  form.txtSearchPath()->setText(folder);
  form.chkIncludeSubFolders()->setChecked(true);
  form.Command1_Click();
  form.List1()->setFocus();
  form.List1()->listModel()->flush();
  form.List1()->setCurrentIndex(form.List1()->model()->index(2, 0));
  bool ok = save(&form, out.filePath(QStringLiteral("form1.png")));

  bool detailsShown = false;
  onModal<QFileDialog>([&](QFileDialog* dialog) {
    onModal<frmItemDetails>([&](frmItemDetails* details) {
      detailsShown = true;
      ok = save(details, out.filePath(QStringLiteral("details.png"))) && ok;
      details->close();
    });
    // Typed in one go: in a large folder the completer's popup would take
    // keys typed one by one.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(library).fileName());
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open)->click();
  });
  // Get Info opens in the current directory: the library's, so that its
  // name alone is typed, as a user would.
  QDir::setCurrent(QFileInfo(library).path());
  form.cmdFileInfo_Click();
  if (!detailsShown) std::fprintf(stderr, "the details window did not open\n");
  return ok && detailsShown ? 0 : 1;
}
