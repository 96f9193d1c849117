// SPDX-License-Identifier: MIT
#include "frmitemdetails.h"

#include "exportrows.h"
#include "itemtext.h"
#include "toolkit.h"

#include <ombrix/error.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

namespace {

constexpr int kCaptionLeft = 150;
constexpr int kValueLeft = 1800;
constexpr int kRowHeight = 315;

// A reference that is none ends loading as any other error does.
template <typename T>
const T& require(const std::shared_ptr<T>& object) {
  if (!object) {
    throw ombrix::Error(ombrix::kNoObject, frmItemDetails::tr("Object variable not set"), QStringLiteral("OmbrixFind"));
  }
  return *object;
}

}  // namespace

frmItemDetails::frmItemDetails(RecordSource& source, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmItemDetails"));
  //: Title of the window that shows one file's details.
  setWindowTitle(tr("Item Details"));
  setFont(ui::windowFont());
  ui::setClientSizeTwips(this, 6195, 5730);
  setFixedSize(size());
  setSizeGripEnabled(false);
  createControls();
  ui::fitCaptions(this);
  Form_Load(source);
}

frmItemDetails::~frmItemDetails() = default;

void frmItemDetails::showFor(RecordSource& source, QWidget* owner) {
  frmItemDetails window(source, owner);
  ui::showModal(window, owner);
}

QLabel* frmItemDetails::createCaption(int index, const QString& caption, int top, int width) {
  auto* label = new QLabel(caption, this);
  label->setObjectName(QStringLiteral("Label1_%1").arg(index));
  label->setTextFormat(Qt::PlainText);
  ui::placeTwips(label, kCaptionLeft, top, width, kRowHeight);
  m_Label1[index] = label;
  return label;
}

QLabel* frmItemDetails::createValue(const char* name, QLabel* caption, int top, int width) {
  auto* label = new QLabel(this);
  label->setObjectName(QLatin1String(name));
  // File names may hold markup characters; they are shown as they are.
  label->setTextFormat(Qt::PlainText);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  label->setIndent(2);
  // A value can be selected with the mouse and copied (Ctrl+C or its
  // menu); the keyboard still only visits the export list.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ui::addCopyMenu(label);
  caption->setBuddy(label);
  m_captions.insert(label, caption);
  showValue(label, QString());
  ui::placeTwips(label, kValueLeft, top, width, kRowHeight);
  return label;
}

void frmItemDetails::showValue(QLabel* value, const QString& text) {
  value->setText(text);
  // Read out as "File Name: libz.so.1".
  const QString caption = m_captions.value(value)->text();
  value->setAccessibleName(text.isEmpty() ? caption : caption + QLatin1Char(' ') + text);
  const bool cut = QFontMetrics(value->font()).horizontalAdvance(text) > ui::textRoom(value);
  value->setToolTip(cut ? text : QString());
}

void frmItemDetails::createControls() {
  // One row a field, top to bottom: caption label, its caption and width,
  // the value label and its width.
  struct Row {
    int index;
    const char* caption;  // translated in the context frmItemDetails
    int captionWidth;
    const char* valueName;
    QLabel* frmItemDetails::*value;
    int valueWidth;
  };
  static const Row rows[] = {
      {0, QT_TRANSLATE_NOOP("frmItemDetails", "File Name:"), 1440, "lblFileName", &frmItemDetails::m_lblFileName, 4300},
      {1, QT_TRANSLATE_NOOP("frmItemDetails", "Full Path:"), 1440, "lblFullPath", &frmItemDetails::m_lblFullPath, 4300},
      {2, QT_TRANSLATE_NOOP("frmItemDetails", "Attributes:"), 1440, "lblAttributes", &frmItemDetails::m_lblAttributes,
       4300},
      {6, QT_TRANSLATE_NOOP("frmItemDetails", "Size:"), 1440, "lblSize", &frmItemDetails::m_lblSize, 4300},
      {7, QT_TRANSLATE_NOOP("frmItemDetails", "Type:"), 1440, "lblFileType", &frmItemDetails::m_lblFileType, 4300},
      {8, QT_TRANSLATE_NOOP("frmItemDetails", "Version:"), 1440, "lblVersion", &frmItemDetails::m_lblVersion, 4305},
      {3, QT_TRANSLATE_NOOP("frmItemDetails", "Time Created:"), 1440, "lblTimeCreated",
       &frmItemDetails::m_lblTimeCreated, 4305},
      {4, QT_TRANSLATE_NOOP("frmItemDetails", "Time Last Accessed:"), 1590, "lblTimeLastAccessed",
       &frmItemDetails::m_lblTimeLastAccessed, 4305},
      {5, QT_TRANSLATE_NOOP("frmItemDetails", "Time Last Written:"), 1440, "lblTimeLastWritten",
       &frmItemDetails::m_lblTimeLastWritten, 4305},
  };
  int top = 75;
  for (const Row& row : rows) {
    QLabel* caption = createCaption(row.index, tr(row.caption), top, row.captionWidth);
    this->*row.value = createValue(row.valueName, caption, top, row.valueWidth);
    top += 450;
  }

  //: Above the list of the names (functions, variables) that the file, a program or library, exports.
  m_Label2 = new QLabel(tr("Export Table:"), this);
  m_Label2->setObjectName(QStringLiteral("Label2"));
  m_Label2->setTextFormat(Qt::PlainText);
  ui::placeTwips(m_Label2, 135, 4140, 1230, 285);

  m_lstExportTable = new ui::ListBox(this);
  m_lstExportTable->setObjectName(QStringLiteral("lstExportTable"));
  m_lstExportTable->setAccessibleName(m_Label2->text());
  m_Label2->setBuddy(m_lstExportTable);
  // Every row is one line of the same font; the view then need not measure
  // tens of thousands of rows to lay them out.
  m_lstExportTable->setUniformItemSizes(true);
  ui::placeTwips(m_lstExportTable, 90, 4410, 6090, 1230);
  m_lstExportTable->setFocus();
}

void frmItemDetails::Form_Load(RecordSource& source) {
  try {
    m_ItemInfo = source.CurrentFileInfo();
    const ombrix::CFileInfo& info = require(m_ItemInfo);
    // The default locale: the system's, unless the host has set another.
    const QLocale locale;
    showValue(m_lblAttributes, info.Attributes());
    showValue(m_lblFileName, info.FileName());
    showValue(m_lblFileType, info.FileType());
    showValue(m_lblFullPath, info.FullPath());
    showValue(m_lblSize, itemdetails::sizeText(info.Size(), locale));
    showValue(m_lblTimeCreated, itemdetails::dateTimeText(info.TimeCreated(), locale));
    showValue(m_lblTimeLastAccessed, itemdetails::dateTimeText(info.TimeLastAccessed(), locale));
    showValue(m_lblTimeLastWritten, itemdetails::dateTimeText(info.TimeLastWritten(), locale));

    const QString version1 = info.Version1();
    if (!version1.isEmpty()) {
      showValue(m_lblVersion, version1 + QLatin1Char('.') + info.Version2() + QLatin1Char('.') + info.Version3() +
                                  QLatin1Char('.') + info.Version4());
    }

    m_lstExportTable->clear();
    const std::shared_ptr<ombrix::CExportList> table = info.ExportTable();
    const ombrix::CExportList& exports = require(table);
    const int count = exports.Count();
    if (count > 0) {
      // The rows read the names from the table as they are shown: the
      // names up to the first that cannot be read, which ends loading as
      // any error does.
      auto* rows = new ExportRows(table, m_lstExportTable);
      m_lstExportTable->setRows(rows);
      m_lstExportTable->setEnabled(rows->complete());
    } else {
      m_lstExportTable->setEnabled(false);
    }
  } catch (...) {
    // Loading never reports: what was filled stays, the list is disabled.
    m_lstExportTable->setEnabled(false);
  }
}

void frmItemDetails::Form_QueryUnload() {
  m_ItemInfo.reset();
  // The rows hold the export table: it goes with the record, not with the
  // window, which its owner may keep a while longer.
  ui::ListRows* rows = m_lstExportTable->rows();
  m_lstExportTable->clear();
  if (rows != m_lstExportTable->listModel()) delete rows;
}

void frmItemDetails::done(int result) {
  Form_QueryUnload();
  QDialog::done(result);
}

void frmItemDetails::keyPressEvent(QKeyEvent* event) {
  // The window has no buttons, so Enter has nothing to press; Escape closes
  // it as the close box does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}
