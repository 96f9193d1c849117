// SPDX-License-Identifier: MIT
// What happens during a running search: a key press, a close, and another
// Search click, each dispatched between folders.
#include "../dialogs/presenterdouble.h"
#include "frmitemdetails.h"
#include "searchfixture.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace windowtesting {
namespace {

using ombrix::test::TreeFixture;

// Runs act once, when the count first shows a match on screen: the search
// is then running, with rows to keep. Then waits past the search's input
// dispatch interval, so that what act posted is dispatched at the search's
// next folder, however fast the walk is.
class OnFirstMatch {
 public:
  OnFirstMatch(Form1& form, std::function<void()> act) : m_log(form.lblFileCount()) {
    m_log.onPaint = [this, act = std::move(act)](const QString& text) {
      if (m_done || text.isEmpty()) return;
      m_done = true;
      act();
      QThread::msleep(25);
    };
  }
  bool fired() const { return m_done; }

 private:
  PaintLog m_log;
  bool m_done = false;
};

// Notes the rows listed when a posted key press reaches its control.
class KeyArrival : public QObject {
 public:
  KeyArrival(Form1& form, QWidget* target) : m_form(form) { target->installEventFilter(this); }
  int rowsAtKey = -1;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && rowsAtKey < 0) rowsAtKey = m_form.List1()->count();
    return false;
  }

 private:
  Form1& m_form;
};

TEST_F(Form1Test, AnyKeyStopsTheSearchAtTheNextFolderAndKeepsTheRows) {
  const QString root = bigTree().rootText();
  const QStringList all = foundOrder(kBigPattern, root);
  // Not Escape: any key stops it.
  for (Qt::Key key : {Qt::Key_Q, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    // The last search painted its count as it ended; a count painted within
    // a frame of that would wait for a dispatch, which a search this fast
    // may not leave room for.
    QTest::qWait(30);
    KeyArrival arrival(*form, form->Command1());
    OnFirstMatch trigger(*form, [&] {
      QCoreApplication::postEvent(form->Command1(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    });
    search(kBigPattern, root);
    ASSERT_TRUE(trigger.fired());
    ASSERT_GE(arrival.rowsAtKey, 1) << "the key was dispatched during the search";

    EXPECT_TRUE(form->CancelSearch());
    const QStringList listed = rows(*form);
    EXPECT_EQ(listed.size(), arrival.rowsAtKey) << "no match after the key";
    EXPECT_LT(listed.size(), all.size());
    EXPECT_EQ(listed, all.mid(0, listed.size())) << "the rows found so far stay";
    EXPECT_EQ(form->lblFileCount()->text(), QString("Found %1 file(s).").arg(listed.size()));
    EXPECT_EQ(form->clsFO()->Files()->Count(), listed.size());
    EXPECT_FALSE(form->lblCaption()->isVisible());
    EXPECT_EQ(form->Label1()->text(), "");
  }

  // A key pressed while idle does not stop the next search.
  QTest::keyClick(form->Command1(), Qt::Key_X);
  ASSERT_TRUE(form->CancelSearch());
  clickSearch();
  EXPECT_EQ(rows(*form), all);
  EXPECT_FALSE(form->CancelSearch());
}

TEST_F(Form1Test, ClosingDuringASearchStopsItAndReleasesIt) {
  const QString root = bigTree().rootText();
  std::weak_ptr<ombrix::CFileSearch> running;
  std::shared_ptr<ombrix::CFileList> files;
  int rowsAtClose = -1;
  OnFirstMatch trigger(*form, [&] {
    running = form->clsFO();
    files = form->clsFO()->Files();
    QTimer::singleShot(0, form.get(), [&] {
      rowsAtClose = form->List1()->count();
      form->close();
    });
  });
  search(kBigPattern, root);
  ASSERT_TRUE(trigger.fired());
  ASSERT_GE(rowsAtClose, 1) << "closed during the search";

  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->clsFO());
  EXPECT_FALSE(form->SingleFileList());
  EXPECT_TRUE(running.expired()) << "the search let go of itself once it returned";
  EXPECT_EQ(form->List1()->count(), rowsAtClose) << "no match after the close";
  EXPECT_LT(files->Count(), foundOrder(kBigPattern, root).size()) << "the walk itself stopped early";
  EXPECT_FALSE(form->lblCaption()->isVisible());
  EXPECT_EQ(form->Label1()->text(), "");
}

TEST_F(Form1Test, TheProgramEndsOnceASearchClosedMidwayReturns) {
  // As the program runs: the application's loop ends with its last window.
  QApplication::setQuitOnLastWindowClosed(true);
  type(form->txtSearchCriteria(), kBigPattern);
  type(form->txtSearchPath(), bigTree().rootText());
  QTest::mouseClick(form->chkIncludeSubFolders(), Qt::LeftButton);

  OnFirstMatch trigger(*form, [&] { QTimer::singleShot(0, form.get(), [&] { form->close(); }); });
  bool clickReturned = false;
  bool loopEndedFirst = false;
  QTimer::singleShot(0, form.get(), [&] {
    clickSearch();
    clickReturned = true;
  });
  // Only a hang reaches this.
  bool hung = false;
  QTimer::singleShot(60000, qApp, [&] {
    hung = true;
    QCoreApplication::quit();
  });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, form.get(), [&] { loopEndedFirst = !clickReturned; });
  QApplication::exec();
  QApplication::setQuitOnLastWindowClosed(false);

  EXPECT_TRUE(trigger.fired());
  EXPECT_TRUE(clickReturned);
  EXPECT_FALSE(hung);
  EXPECT_FALSE(loopEndedFirst);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->clsFO());
}

TEST_F(Form1Test, ASearchClickDuringASearchReplacesIt) {
  TreeFixture small;
  small.create({"x"}, {"one.txt", "x/two.txt", "x/skip.doc"});
  const QString root = bigTree().rootText();
  std::weak_ptr<ombrix::CFileSearch> outer;
  std::weak_ptr<ombrix::CFileSearch> inner;
  std::shared_ptr<ombrix::CFileList> outerFiles;
  bool innerReturned = false;
  OnFirstMatch trigger(*form, [&] {
    outer = form->clsFO();
    outerFiles = form->clsFO()->Files();
    QTimer::singleShot(0, form.get(), [&] {
      type(form->txtSearchPath(), small.rootText());
      clickSearch();
      inner = form->clsFO();
      innerReturned = true;
    });
  });
  search(kBigPattern, root);
  ASSERT_TRUE(trigger.fired());
  ASSERT_TRUE(innerReturned) << "the second click ran inside the first search";

  EXPECT_TRUE(outer.expired()) << "the outer search stopped and let go of itself";
  EXPECT_LT(outerFiles->Count(), foundOrder(kBigPattern, root).size()) << "the outer walk stopped early";
  ASSERT_FALSE(inner.expired());
  EXPECT_EQ(form->clsFO(), inner.lock());
  EXPECT_EQ(rows(*form), foundOrder(kBigPattern, small.rootText())) << "only the second search's rows";
  EXPECT_EQ(form->lblFileCount()->text(), "Found 2 file(s).");
  EXPECT_FALSE(form->lblCaption()->isVisible());
  EXPECT_EQ(form->Label1()->text(), "");
}

TEST_F(Form1Test, GetInfoDuringASearchStopsItFirst) {
  TreeFixture small;
  small.create({}, {"chosen.dat"});
  const QString chosen = small.pathText("chosen.dat");
  PresenterDouble presenter;
  ScopedPresenter scope(presenter);
  presenter.choose(chosen, "chosen.dat");

  std::weak_ptr<ombrix::CFileSearch> outer;
  std::shared_ptr<ombrix::CFileList> outerFiles;
  bool getInfoReturned = false;
  int rowsAfterGetInfo = -1;
  QString detailsShown;
  ModalWatch watch([&](QWidget* modal) {
    if (auto* details = qobject_cast<frmItemDetails*>(modal)) detailsShown = details->lblFullPath()->text();
    modal->close();
  });
  OnFirstMatch trigger(*form, [&] {
    outer = form->clsFO();
    outerFiles = form->clsFO()->Files();
    QTimer::singleShot(0, form.get(), [&] {
      QTest::mouseClick(form->cmdFileInfo(), Qt::LeftButton);
      getInfoReturned = true;
      rowsAfterGetInfo = form->List1()->count();
    });
  });
  search(kBigPattern, bigTree().rootText());
  ASSERT_TRUE(trigger.fired());
  ASSERT_TRUE(getInfoReturned) << "Get Info ran inside the search";

  EXPECT_EQ(detailsShown, chosen);
  EXPECT_EQ(rowsAfterGetInfo, 0);
  EXPECT_EQ(form->List1()->count(), 0) << "the stopped search added no rows after Get Info cleared the list";
  EXPECT_TRUE(outer.expired()) << "the search stopped and let go of itself";
  EXPECT_LT(outerFiles->Count(), foundOrder(kBigPattern, bigTree().rootText()).size()) << "the walk stopped early";
  EXPECT_TRUE(form->SingleFileMode());
  ASSERT_NE(form->SingleFileInfo(), nullptr);
  EXPECT_EQ(form->CurrentFileInfo(), form->SingleFileInfo());
  EXPECT_EQ(form->SingleFileInfo()->FullPath(), chosen);
  EXPECT_FALSE(form->lblCaption()->isVisible());
  EXPECT_EQ(form->Label1()->text(), "");

  // A Get Info while idle keeps the last search's records.
  search("*.dat", small.rootText());
  const auto idle = form->clsFO();
  QTest::mouseClick(form->cmdFileInfo(), Qt::LeftButton);
  EXPECT_EQ(form->clsFO(), idle);
  EXPECT_EQ(idle->Files()->Count(), 1);
}

}  // namespace
}  // namespace windowtesting
