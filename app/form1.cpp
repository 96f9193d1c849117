// SPDX-License-Identifier: MIT
#include "form1.h"

#include "errorreport.h"
#include "toolkit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Only spaces count as blank, as the pattern is otherwise passed exactly as
// typed.
bool isBlank(const QString& text) {
  for (QChar c : text)
    if (c != u' ') return false;
  return true;
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  setFont(ui::windowFont());
  createControls();
  // The count grows with the search; a count of seven digits must fit too.
  ui::fitCaptions(this, {{m_lblFileCount, QStringLiteral("Found 1000000 file(s).")}});
  ui::setClientSizeTwips(this, 5175, 4050);
  ui::centerOnScreen(this);
  ui::installKeyPreview(this, [this](int key, Qt::KeyboardModifiers shift) { Form_KeyDown(key, shift); });
  m_Command1->setFocus();
}

Form1::~Form1() { releaseSearch(); }

void Form1::createControls() {
  m_Label3 = createLabel("Label3", QStringLiteral("Search for:"), 180, 180, 960, 285);
  m_txtSearchCriteria = createTextBox("txtSearchCriteria", QStringLiteral("*.txt"), 1215, 180, 2805, 285);
  m_Command1 = createButton("Command1", QStringLiteral("Search"), 4095, 180, 990, 315);
  m_Label4 = createLabel("Label4", QStringLiteral("In Path:"), 180, 540, 960, 285);
  // The root of the system drive; a drive letter names no folder here.
  m_txtSearchPath = createTextBox("txtSearchPath", QStringLiteral("/"), 1215, 540, 2805, 285);
  m_cmdFileInfo = createButton("cmdFileInfo", QStringLiteral("Get Info"), 4095, 585, 990, 315);
  m_chkIncludeSubFolders =
      createCheckBox("chkIncludeSubFolders", QStringLiteral("Include Subfolders?"), 225, 945, 1905, 330);
  m_chkLocalDrivesOnly =
      createCheckBox("chkLocalDrivesOnly", QStringLiteral("Local Drives Only?"), 2250, 945, 1770, 285);
  m_Label2 = createLabel("Label2", QStringLiteral("Double click to view details:"), 225, 1350, 2040, 315);
  m_List1 = new ui::ListBox(this);
  m_List1->setObjectName(QStringLiteral("List1"));
  ui::placeTwips(m_List1, 225, 1665, 4875, 1620);
  m_lblFileCount = createLabel("lblFileCount", QString(), 225, 3330, 2040, 285);
  m_lblCaption = createLabel("lblCaption", QStringLiteral("Press Escape to cancel"), 3375, 3345, 1740, 240);
  m_lblCaption->setVisible(false);
  m_Label1 = createLabel("Label1", QString(), 225, 3645, 4890, 330);

  setTabOrder(m_Command1, m_List1);
  setTabOrder(m_List1, m_cmdFileInfo);
  setTabOrder(m_cmdFileInfo, m_chkIncludeSubFolders);
  setTabOrder(m_chkIncludeSubFolders, m_chkLocalDrivesOnly);
  setTabOrder(m_chkLocalDrivesOnly, m_txtSearchCriteria);
  setTabOrder(m_txtSearchCriteria, m_txtSearchPath);

  connect(m_Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(m_cmdFileInfo, &QPushButton::clicked, this, &Form1::cmdFileInfo_Click);
  connect(m_List1, &ui::ListBox::dblClick, this, &Form1::List1_DblClick);
}

QLabel* Form1::createLabel(const char* name, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ui::placeTwips(label, left, top, width, height);
  return label;
}

QLineEdit* Form1::createTextBox(const char* name, const QString& text, int left, int top, int width, int height) {
  auto* box = new QLineEdit(text, this);
  box->setObjectName(QLatin1String(name));
  ui::placeTwips(box, left, top, width, height);
  return box;
}

QPushButton* Form1::createButton(const char* name, const QString& text, int left, int top, int width, int height) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  ui::placeTwips(button, left, top, width, height);
  return button;
}

QCheckBox* Form1::createCheckBox(const char* name, const QString& text, int left, int top, int width, int height) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QLatin1String(name));
  ui::placeTwips(box, left, top, width, height);
  return box;
}

void Form1::releaseSearch() {
  if (!m_clsFO) return;
  // A search still inside Search() holds itself; once nobody else does it
  // stops at its next folder, and must not call back into this window.
  m_clsFO->setEvents(nullptr);
  m_clsFO.reset();
}

void Form1::Command1_Click() {
  try {
    m_CancelSearch = false;
    m_lblCaption->setVisible(true);
    m_lblFileCount->setText(QString());
    ui::repaintNow(this);

    releaseSearch();
    m_clsFO = std::make_shared<ombrix::CFileSearch>();
    m_clsFO->setEvents(this);
    m_clsFO->setInputDispatcher(ui::dispatchInput);

    m_List1->clear();
    m_SingleFileMode = false;

    m_clsFO->setSearchPath(m_txtSearchPath->text());
    m_clsFO->setIncludeSubfolders(m_chkIncludeSubFolders->checkState() == Qt::Checked);
    m_clsFO->setLocalDrivesOnly(m_chkLocalDrivesOnly->checkState() == Qt::Checked);

    const QString criteria = m_txtSearchCriteria->text();
    // No local copy of m_clsFO: a close or another Search click dispatched
    // during the call must be able to let go of this search.
    if (!isBlank(criteria)) m_clsFO->Search(criteria);
  } catch (...) {
    reportCurrentException(this);
  }
  m_lblCaption->setVisible(false);
  m_Label1->setText(QString());
}

void Form1::Found(const std::shared_ptr<ombrix::CFileInfo>& FileInfo) { clsFO_Found(FileInfo); }

void Form1::SearchStatus(const QString& CurrentFolder, bool& Cancel) { clsFO_SearchStatus(CurrentFolder, Cancel); }

void Form1::clsFO_Found(const std::shared_ptr<ombrix::CFileInfo>& FileInfo) {
  m_List1->addItem(FileInfo->FullPath());
  m_lblFileCount->setText(QStringLiteral("Found %1 file(s).").arg(m_clsFO->Files()->Count()));
  ui::repaintNow(m_lblFileCount);
}

void Form1::clsFO_SearchStatus(const QString& CurrentFolder, bool& Cancel) {
  m_Label1->setText(m_clsFO->CompactPath(CurrentFolder, 50));
  ui::repaintNow(m_Label1);
  Cancel = m_CancelSearch;
}

void Form1::Form_KeyDown(int, Qt::KeyboardModifiers) { m_CancelSearch = true; }

void Form1::Form_QueryUnload(bool&, int) {
  releaseSearch();
  m_SingleFileList.reset();
}

void Form1::closeEvent(QCloseEvent* event) {
  bool cancel = false;
  Form_QueryUnload(cancel, 0);
  event->setAccepted(!cancel);
}
