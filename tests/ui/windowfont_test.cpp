// SPDX-License-Identifier: MIT
// The windows' font: every caption fits its box whatever faces the system has.
#include "toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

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

// A caption must fit its box's height as well as its width: a box wide
// enough but too low for 8 points gets a smaller size, whose lines it holds.
TEST(WindowFont, ABoxTooLowForTheFontGetsASmallerSize) {
  QFont small = ui::windowFont();
  small.setPointSizeF(6);
  const int lowest = QFontMetrics(small).height();
  ASSERT_GT(QFontMetrics(ui::windowFont()).height(), lowest) << "8 points must need more height than 6";

  QWidget window;
  window.setFont(ui::windowFont());
  auto* label = new QLabel(QStringLiteral("Size:"), &window);
  label->setGeometry(0, 0, 300, lowest);
  WarningLog log;
  const QFont chosen = ui::fitCaptions(&window);
  EXPECT_LE(QFontMetrics(chosen).height(), label->height()) << chosen.toString().toStdString();
  EXPECT_GE(chosen.pointSizeF(), 6.0);
  EXPECT_TRUE(label->toolTip().isEmpty());
  EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join('\n').toStdString();
}

// A check box draws its text past its indicator and the style's spacing
// after it: a text that would fit only without that spacing is cut short,
// so the window gets a font in which it fits where the style draws it.
TEST(WindowFont, ACheckBoxTextFitsBesideItsIndicatorAndSpacing) {
  QWidget window;
  window.setFont(ui::windowFont());
  auto* check = new QCheckBox(QStringLiteral("Include Subfolders?"), &window);
  QStyleOptionButton option;
  option.initFrom(check);
  option.rect = QRect(0, 0, 400, 40);
  const int indicator = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).width();
  const int spacing = check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, check);
  ASSERT_GT(spacing, 0);
  // One pixel short of the room the text needs, spacing included.
  const int text = textWidth(check, check->text());
  check->setGeometry(0, 0, indicator + spacing + text - 1, 40);

  WarningLog log;
  const QFont chosen = ui::fitCaptions(&window);
  option.initFrom(check);
  const QRect contents = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
  EXPECT_LE(QFontMetrics(chosen).horizontalAdvance(check->text()), contents.width())
      << chosen.toString().toStdString() << " in " << contents.width() << " px";
  EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join('\n').toStdString();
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
