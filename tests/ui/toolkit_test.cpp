// SPDX-License-Identifier: MIT
// Geometry, key preview, repaint now and the modal windows of the toolkit.
#include "toolkit.h"

#include "windowtesting.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

using windowtesting::MessageBoxWatch;
using windowtesting::ModalWatch;

TEST(Twips, FifteenToTheLogicalPixelAt96Dpi) {
  if (QGuiApplication::primaryScreen()->logicalDotsPerInch() != 96) GTEST_SKIP() << "the table is for 96 dpi";
  struct Case {
    int twips;
    int pixels;
  } cases[] = {{0, 0}, {15, 1}, {1440, 96}, {5175, 345}, {4050, 270}, {285, 19}, {7, 0}, {8, 1}, {-15, -1}};
  for (const Case& c : cases) EXPECT_EQ(ui::twipsToPixels(c.twips), c.pixels) << c.twips;
}

TEST(Twips, ScaleWithTheLogicalDpi) {
  // An inch of twips is always the screen's logical inch of pixels.
  EXPECT_EQ(ui::twipsToPixels(1440), qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
}

TEST(Twips, PlacedNeighboursKeepTouching) {
  QWidget parent;
  QWidget left(&parent), right(&parent);
  // 1000 and 1007 twips fall between pixels at 96 dpi.
  ui::placeTwips(&left, 7, 180, 1000, 285);
  ui::placeTwips(&right, 1007, 180, 500, 285);
  EXPECT_EQ(left.geometry().right() + 1, right.geometry().left());
  EXPECT_EQ(left.geometry().top(), ui::twipsToPixels(180));
  EXPECT_EQ(left.geometry().bottom() + 1, ui::twipsToPixels(180 + 285));

  QWidget window;
  ui::setClientSizeTwips(&window, 5175, 4050);
  EXPECT_EQ(window.size(), QSize(ui::twipsToPixels(5175), ui::twipsToPixels(4050)));
}

// A window with a text box and a button, and a second window beside it.
struct KeyWindows {
  QWidget window;
  QLineEdit* edit = new QLineEdit(&window);
  QPushButton* button = new QPushButton("B", &window);
  QWidget other;
  QLineEdit* otherEdit = new QLineEdit(&other);
  struct Seen {
    int key;
    QString editText;  // the text box's text when the handler ran
  };
  std::vector<Seen> seen;

  KeyWindows() {
    button->move(0, 40);
    ui::installKeyPreview(&window, [this](int key, Qt::KeyboardModifiers) { seen.push_back({key, edit->text()}); });
    window.show();
    other.show();
  }
};

TEST(KeyPreview, SeesEachPressOnceBeforeTheFocusedControl) {
  KeyWindows w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));

  QTest::keyClicks(w.edit, "ab");
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[0].key, Qt::Key_A);
  EXPECT_EQ(w.seen[0].editText, "") << "the handler runs before the text box takes the key";
  EXPECT_EQ(w.seen[1].editText, "a");
  EXPECT_EQ(w.edit->text(), "ab") << "the key is not consumed";

  // A button ignores letters, which then travel on to the window: still one
  // call per press.
  w.seen.clear();
  QTest::keyClick(w.button, Qt::Key_Q);
  QTest::keyClick(w.button, Qt::Key_Q);
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[1].key, Qt::Key_Q);

  // A posted press, dispatched later, counts the same.
  w.seen.clear();
  QCoreApplication::postEvent(w.button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::processEvents();
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0].key, Qt::Key_Escape);

  w.seen.clear();
  QTest::keyClicks(w.otherEdit, "xyz");
  EXPECT_TRUE(w.seen.empty()) << "keys in another window are not previewed";
}

// A shown label whose paints are logged, last painted more than a frame ago.
// Each text is shown either by setting it and calling repaintNow, or by a
// refresh that sets it: both must put the same texts on screen.
class RepaintNow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(40);  // let the first paint age past a frame
    log.texts.clear();
  }
  // Shows each text in turn.
  void show(const QStringList& texts) {
    for (const QString& text : texts) {
      if (GetParam()) {
        ui::repaintNow(label, [this, text] {
          label->setText(text);
          ++refreshes;
        });
      } else {
        label->setText(text);
        ui::repaintNow(label);
      }
    }
  }

  QWidget window;
  QLabel* label = new QLabel("before", &window);
  windowtesting::PaintLog log{label};
  int refreshes = 0;
};

INSTANTIATE_TEST_SUITE_P(SetOrRefresh, RepaintNow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Refresh" : "SetText"; });

TEST_P(RepaintNow, PaintsAtOnceThenAtTheNextDispatch) {
  show({"first"});
  EXPECT_EQ(log.texts, QStringList{"first"}) << "on screen before repaintNow returns";

  show({"second", "third"});
  ui::dispatchInput();
  ASSERT_FALSE(log.texts.isEmpty());
  EXPECT_EQ(log.texts.last(), "third") << "the latest text is on screen after the next dispatch";
  EXPECT_EQ(label->text(), "third");
}

TEST_P(RepaintNow, WhatWasPutOffIsPaintedAtOnceByPaintPending) {
  show({"first", "second"});
  ASSERT_EQ(log.texts, QStringList{"first"}) << "put off: painted within the frame";
  ui::paintPending();
  EXPECT_EQ(log.texts, (QStringList{"first", "second"}));
}

TEST_P(RepaintNow, WhatWasPutOffIsPaintedBeforeTheLoopWaits) {
  show({"first", "second"});
  QStringList atFirstWait;
  bool waited = false;
  QEventLoop loop;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
    if (std::exchange(waited, true)) return;
    atFirstWait = log.texts;
  });
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(waited);
  ASSERT_FALSE(atFirstWait.isEmpty());
  EXPECT_EQ(atFirstWait.last(), "second");
}

// Many changes within a frame paint once more, and a refresh is made only
// for a paint.
TEST_P(RepaintNow, ManyChangesInAFramePaintTheLastOnce) {
  QStringList texts;
  for (int i = 0; i < 1000; ++i) texts << QString::number(i);
  show(texts);
  ui::paintPending();
  EXPECT_EQ(log.texts, (QStringList{"0", "999"}));
  EXPECT_EQ(refreshes, GetParam() ? 2 : 0);
}

// A change made directly, and repainted so, is not undone by a refresh put
// off before it.
TEST_P(RepaintNow, ACallWithoutARefreshDropsThePendingOne) {
  show({"first", "stale"});
  label->setText("direct");
  ui::repaintNow(label);
  ui::dispatchInput();
  ui::paintPending();
  ASSERT_FALSE(log.texts.isEmpty());
  EXPECT_EQ(log.texts.last(), "direct");
  EXPECT_EQ(label->text(), "direct");
}

TEST(MessageBox, CriticalWithTitleTextAndOneOk) {
  QWidget owner;
  owner.show();
  MessageBoxWatch boxes;
  ui::messageBox(&owner, "Error 76\r\nPath not found", "Ombrix");
  ASSERT_EQ(boxes.seen.size(), 1u);
  const windowtesting::MessageBoxSeen& seen = boxes.seen[0];
  EXPECT_EQ(seen.text, "Error 76\r\nPath not found");
  EXPECT_EQ(seen.title, "Ombrix");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.standardButtons, QMessageBox::Ok);
  EXPECT_EQ(seen.buttons.size(), 1);
}

// What showing a dialog modally from inside a handler that is dispatching
// input, as a double-click during a search does, was seen to do.
struct NestedModal {
  bool returned = false;
  bool wasModal = false;
  bool visibleAfter = true;
  QPoint centre;       // of the dialog while it was shown
  QPoint ownerCentre;  // of the owner's frame
};

NestedModal showNestedModal() {
  QWidget owner;
  owner.setGeometry(100, 120, 600, 400);
  owner.show();
  NestedModal seen;
  if (!QTest::qWaitForWindowExposed(&owner)) return seen;
  QDialog dialog(&owner);
  dialog.resize(200, 100);
  ModalWatch watch([&](QWidget* modal) {
    seen.wasModal = modal == &dialog;
    seen.centre = dialog.geometry().center();
    dialog.close();
  });
  QTimer::singleShot(0, [&] {
    ui::showModal(dialog, &owner);
    seen.returned = true;
  });
  ui::dispatchInput();
  seen.visibleAfter = dialog.isVisible();
  seen.ownerCentre = owner.frameGeometry().center();
  return seen;
}

TEST(ShowModal, IsModalAndReturnsAfterClose) {
  const NestedModal seen = showNestedModal();
  EXPECT_TRUE(seen.returned);
  EXPECT_TRUE(seen.wasModal);
  EXPECT_FALSE(seen.visibleAfter);
}

TEST(ShowModal, CentredOnTheOwner) {
  if (windowtesting::onWayland()) GTEST_SKIP() << windowtesting::kNoPlacingOnWayland;
  const NestedModal seen = showNestedModal();
  ASSERT_TRUE(seen.wasModal);
  EXPECT_LE((seen.centre - seen.ownerCentre).manhattanLength(), 40) << "dialog centre vs owner centre";
}

}  // namespace
