// SPDX-License-Identifier: MIT
// The windows' font: every caption fits its box whatever faces the system has.
#include "toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>

namespace {

// A window with the narrowest boxes of the search window: a caption that
// needs a narrow face at 8 points, and a check box.
struct NarrowWindow {
  QWidget window;
  QLabel* label = new QLabel(QStringLiteral("Double click to view details:"), &window);
  QCheckBox* check = new QCheckBox(QStringLiteral("Local Drives Only?"), &window);

  explicit NarrowWindow(const QFont& font) {
    window.setFont(font);
    ui::placeTwips(label, 225, 1350, 2040, 315);
    ui::placeTwips(check, 2250, 945, 1770, 285);
  }
};

int textWidth(const QWidget* w, const QString& text) { return QFontMetrics(w->font()).horizontalAdvance(text); }

// Captured warnings, while it lives.
struct WarningLog {
  static inline QStringList messages;
  QtMessageHandler previous;
  WarningLog() {
    messages.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg) messages << text;
    });
  }
  ~WarningLog() { qInstallMessageHandler(previous); }
};

TEST(WindowFont, AMissingFaceIsReplacedByOneThatFitsEveryCaption) {
  // A face that no system has stands for the condensed face missing.
  QFont missing(QStringLiteral("Ombrix No Such Face"));
  missing.setPointSize(8);
  NarrowWindow w(missing);
  ASSERT_FALSE(ui::isPreferredFontResolved(missing));

  WarningLog log;
  const QFont chosen = ui::fitCaptions(&w.window);
  const QString family = QFontInfo(chosen).family();
  EXPECT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
  EXPECT_EQ(w.window.font(), chosen);
  EXPECT_GE(chosen.pointSizeF(), 6.0) << "still legible";
  EXPECT_LE(textWidth(w.label, w.label->text()), w.label->contentsRect().width()) << family.toStdString();
  const int checkRoom = w.check->width() - w.check->style()->pixelMetric(QStyle::PM_IndicatorWidth) -
                        w.check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  EXPECT_LE(textWidth(w.check, w.check->text()), checkRoom);
  EXPECT_TRUE(w.label->toolTip().isEmpty());
  EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join('\n').toStdString();
}

TEST(WindowFont, ThePreferredFaceStaysWhereTheSystemHasIt) {
  const QFont preferred = ui::windowFont();
  NarrowWindow w(preferred);
  const QFont chosen = ui::fitCaptions(&w.window);
  if (ui::isPreferredFontResolved(preferred)) {
    EXPECT_EQ(chosen, preferred);
  } else {
    EXPECT_NE(chosen, preferred) << "a substitute the system picked is never kept unchecked";
  }
  EXPECT_LE(textWidth(w.label, w.label->text()), w.label->contentsRect().width());
}

TEST(WindowFont, ACaptionThatCannotFitShowsWholeInItsToolTipAndIsNamed) {
  QWidget window;
  window.setFont(ui::windowFont());
  auto* tiny = new QLabel(QStringLiteral("Time Last Accessed:"), &window);
  tiny->setGeometry(0, 0, 12, 20);
  auto* roomy = new QLabel(QStringLiteral("Size:"), &window);
  roomy->setGeometry(0, 30, 200, 20);
  WarningLog log;
  ui::fitCaptions(&window);
  EXPECT_EQ(tiny->toolTip(), tiny->text());
  EXPECT_TRUE(roomy->toolTip().isEmpty());
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_TRUE(log.messages[0].contains(QStringLiteral("Time Last Accessed:")));
  EXPECT_EQ(tiny->text(), QStringLiteral("Time Last Accessed:")) << "the text itself is never cut";
}

TEST(WindowFont, SampleTextsOfChangingControlsMustFitToo) {
  QWidget window;
  window.setFont(ui::windowFont());
  auto* count = new QLabel(&window);
  ui::placeTwips(count, 225, 3330, 2040, 285);
  const QString longest = QStringLiteral("Found 1000000 file(s).");
  ui::fitCaptions(&window, {{count, longest}});
  EXPECT_LE(textWidth(count, longest), count->contentsRect().width());
}

}  // namespace
