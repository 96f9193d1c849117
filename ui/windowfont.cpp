// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QtGlobal>

#include <vector>

namespace ui {

namespace {

const QString kPreferredFamily = QStringLiteral("DejaVu Sans Condensed");
constexpr double kPreferredPoints = 8;
constexpr int kPreferredSpacing = 97;

// Faces narrow enough for boxes sized for a narrow 8 point font, best
// first; whichever of them the system has is tried before the plain sans
// faces.
const char* const kNarrowFamilies[] = {
    "DejaVu Sans Condensed", "Liberation Sans Narrow", "Nimbus Sans Narrow",
    "Ubuntu Condensed",      "Noto Sans Condensed",    "Arial Narrow",
};
const char* const kPlainFamilies[] = {"DejaVu Sans", "Liberation Sans", "Noto Sans", "Nimbus Sans", "FreeSans"};

// Sizes and letter spacings tried, largest first. Below 6 points the
// captions would no longer be legible on a screen of ordinary dpi.
const double kPoints[] = {8, 7.5, 7, 6.5, 6};
const int kSpacings[] = {100, 97, 94};

struct Caption {
  QWidget* widget;
  QString text;
  int room;    // pixels across for the text
  int height;  // pixels down
};

QString textOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* box = qobject_cast<const QLineEdit*>(w)) return box->text();
  return QString();
}

bool fits(const Caption& c, const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(c.text) <= c.room && metrics.height() <= c.height;
}

bool fitsAll(const std::vector<Caption>& captions, const QFont& font) {
  for (const Caption& c : captions)
    if (!fits(c, font)) return false;
  return true;
}

QFont makeFont(const QString& family, double points, int spacing) {
  QFont font(family);
  font.setPointSizeF(points);
  font.setStyleHint(QFont::SansSerif);
  if (spacing != 100) font.setLetterSpacing(QFont::PercentageSpacing, spacing);
  return font;
}

// The families to try, each present on this system and resolving to itself:
// the narrow ones, then whatever the system gives for a sans request, then
// the common plain faces.
QStringList candidateFamilies(const QFont& requested) {
  const QStringList present = QFontDatabase::families();
  QStringList out;
  const auto add = [&](const QString& family) {
    if (family.isEmpty() || out.contains(family, Qt::CaseInsensitive)) return;
    if (!present.contains(family, Qt::CaseInsensitive)) return;
    out << family;
  };
  for (const char* f : kNarrowFamilies) add(QLatin1String(f));
  add(QFontInfo(requested).family());
  for (const char* f : kPlainFamilies) add(QLatin1String(f));
  return out;
}

}  // namespace

int textRoom(const QWidget* w) {
  const QStyle* style = w->style();
  if (qobject_cast<const QCheckBox*>(w))
    return w->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) -
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
  if (qobject_cast<const QPushButton*>(w))
    return w->width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
  if (qobject_cast<const QLineEdit*>(w))
    return w->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) - 4;
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    // A left-aligned label sets its text in by its indent; a negative one
    // means half an "x" inside a frame, none without.
    int indent = label->indent();
    if (indent < 0) indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return label->contentsRect().width() - 2 * label->margin() - indent;
  }
  return w->width();
}

QFont windowFont() {
  // The boxes were sized for a narrow 8 point font. The condensed face, set
  // a little tighter, keeps the longest caption ("Double click to view
  // details:") inside its box without going below 8 points. Where the
  // system lacks that face, fitCaptions() picks another.
  return makeFont(kPreferredFamily, kPreferredPoints, kPreferredSpacing);
}

bool isPreferredFontResolved(const QFont& font) {
  return QFontInfo(font).family().compare(kPreferredFamily, Qt::CaseInsensitive) == 0;
}

QFont fitCaptions(QWidget* window, const std::vector<std::pair<QWidget*, QString>>& samples) {
  std::vector<Caption> captions;
  for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QString text = textOf(w);
    if (!text.isEmpty()) captions.push_back({w, text, textRoom(w), w->height()});
  }
  for (const auto& [w, text] : samples) captions.push_back({w, text, textRoom(w), w->height()});

  const QFont current = window->font();
  if (isPreferredFontResolved(current) && fitsAll(captions, current)) return current;

  // The face the system gave is another one, or the boxes are too small
  // for it: take the largest size, in the narrowest face present, at which
  // every caption fits.
  const QStringList families = candidateFamilies(current);
  QFont chosen = current;
  bool found = false;
  for (double points : kPoints) {
    for (const QString& family : families) {
      for (int spacing : kSpacings) {
        const QFont font = makeFont(family, points, spacing);
        if (fitsAll(captions, font)) {
          chosen = font;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (found) break;
  }
  if (!found && !families.isEmpty()) chosen = makeFont(families.first(), kPoints[std::size(kPoints) - 1], 94);
  window->setFont(chosen);
  if (found) return chosen;

  // Nothing present fits: show every caption whole in its tool tip and say
  // which ones the window cuts short.
  for (const Caption& c : captions) {
    if (fits(c, chosen)) continue;
    c.widget->setToolTip(c.text);
    qWarning(R"(OmbrixFind: "%s" does not fit its box in font "%s")", qUtf8Printable(c.text),
             qUtf8Printable(QFontInfo(chosen).family()));
  }
  return chosen;
}

}  // namespace ui
