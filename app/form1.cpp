// SPDX-License-Identifier: MIT
#include "form1.h"

#include "errorreport.h"
#include "programresources.h"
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
  //: The search window's title, the name of the window in the program's design; usually left as it is.
  setWindowTitle(tr("Form1"));
  setWindowIcon(programIcon());
  setFont(ui::windowFont());
  createControls();
  createResultActions();
  // The count grows with the search; a count of seven digits must fit too.
  ui::fitCaptions(this, {{m_lblFileCount, foundText(1000000)}});
  ui::setClientSizeTwips(this, 5175, 4050);
  ui::centerOnScreen(this);
  ui::installKeyPreview(this, [this](int key, Qt::KeyboardModifiers shift) { Form_KeyDown(key, shift); });
  m_Command1->setFocus();
}

Form1::~Form1() { releaseSearch(); }

void Form1::createControls() {
  m_Label3 = createLabel("Label3", tr("Search for:"), 180, 180, 960, 285);
  m_txtSearchCriteria = createTextBox("txtSearchCriteria", QStringLiteral("*.txt"), 1215, 180, 2805, 285);
  //: Button: starts the search (a verb).
  m_Command1 = createButton("Command1", tr("Search"), 4095, 180, 990, 315);
  m_Label4 = createLabel("Label4", tr("In Path:"), 180, 540, 960, 285);
  // The root of the system drive; a drive letter names no folder here.
  m_txtSearchPath = createTextBox("txtSearchPath", QStringLiteral("/"), 1215, 540, 2805, 285);
  //: Button: picks any one file in an Open dialog and shows its details.
  m_cmdFileInfo = createButton("cmdFileInfo", tr("Get Info"), 4095, 585, 990, 315);
  m_chkIncludeSubFolders = createCheckBox("chkIncludeSubFolders", tr("Include Subfolders?"), 225, 945, 1905, 330);
  m_chkLocalDrivesOnly = createCheckBox("chkLocalDrivesOnly", tr("Local Drives Only?"), 2250, 945, 1770, 285);
  m_Label2 = createLabel("Label2", tr("Double click to view details:"), 225, 1350, 2040, 315);
  m_List1 = new ui::ListBox(this);
  m_List1->setObjectName(QStringLiteral("List1"));
  m_List1->setRowsArePaths(true);
  ui::placeTwips(m_List1, 225, 1665, 4875, 1620);
  m_lblFileCount = createLabel("lblFileCount", QString(), 225, 3330, 2040, 285);
  //: Beside the count of matches while a search runs; any key stops the search, not only Escape.
  m_lblCaption = createLabel("lblCaption", tr("Press Escape to cancel"), 3375, 3345, 1740, 240);
  m_lblCaption->setVisible(false);
  m_Label1 = createLabel("Label1", QString(), 225, 3645, 4890, 330);

  // A screen reader names each box and the list by the label beside it.
  const std::pair<QLabel*, QWidget*> labelled[] = {
      {m_Label3, m_txtSearchCriteria}, {m_Label4, m_txtSearchPath}, {m_Label2, m_List1}};
  for (const auto& [label, control] : labelled) {
    label->setBuddy(control);
    control->setAccessibleName(label->text());
  }

  setTabOrder(m_Command1, m_List1);
  setTabOrder(m_List1, m_cmdFileInfo);
  setTabOrder(m_cmdFileInfo, m_chkIncludeSubFolders);
  setTabOrder(m_chkIncludeSubFolders, m_chkLocalDrivesOnly);
  setTabOrder(m_chkLocalDrivesOnly, m_txtSearchCriteria);
  setTabOrder(m_txtSearchCriteria, m_txtSearchPath);

  connect(m_Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  // Enter in either box searches, as it would with Search as the default
  // button.
  connect(m_txtSearchCriteria, &QLineEdit::returnPressed, this, &Form1::Command1_Click);
  connect(m_txtSearchPath, &QLineEdit::returnPressed, this, &Form1::Command1_Click);
  connect(m_cmdFileInfo, &QPushButton::clicked, this, &Form1::cmdFileInfo_Click);
  connect(m_List1, &ui::ListBox::dblClick, this, &Form1::List1_DblClick);
  // Enter or Space on the selected row opens it, as a double-click does.
  connect(m_List1, &ui::ListBox::openRequested, this, &Form1::List1_DblClick);
}

QString Form1::foundText(int count) {
  // %n, not %Ln: the count is written without grouping in every language.
  //: The count of matches below the result list while and after a search; %n is at least 1, in digits
  //: without grouping. Must fit the label with seven digits.
  return tr("Found %n file(s).", nullptr, count);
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
  m_searching = false;
  if (!m_clsFO) return;
  // A count or status put off is made from this search, while it is here.
  ui::paintPending();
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
    if (!isBlank(criteria)) {
      m_searching = true;
      m_clsFO->Search(criteria);
    }
  } catch (...) {
    m_searching = false;
    reportCurrentException(this);
  }
  // A search nested in this one has returned before this one can, so no
  // search is running any more.
  m_searching = false;
  // The last count and status may have been put off to the next dispatch
  // (repaintNow skips a control painted within the last frame); they go on
  // screen now, before the window waits for input again, and before the
  // status is cleared.
  ui::paintPending();
  m_lblCaption->setVisible(false);
  m_Label1->setText(QString());
}

void Form1::Found(const std::shared_ptr<ombrix::CFileInfo>& FileInfo) { clsFO_Found(FileInfo); }

void Form1::SearchStatus(const QString& CurrentFolder, bool& Cancel) { clsFO_SearchStatus(CurrentFolder, Cancel); }

void Form1::clsFO_Found(const std::shared_ptr<ombrix::CFileInfo>& FileInfo) {
  m_List1->addItem(FileInfo->FullPath());
  // The count's text costs more to make than the rest of a match, so it is
  // made when the label is painted: with the count of that moment.
  ui::repaintNow(m_lblFileCount, [this] { showFileCount(); });
}

void Form1::clsFO_SearchStatus(const QString& CurrentFolder, bool& Cancel) {
  m_statusFolder = CurrentFolder;
  ui::repaintNow(m_Label1, [this] { showSearchStatus(); });
  Cancel = m_CancelSearch;
}

void Form1::showFileCount() {
  if (m_clsFO) m_lblFileCount->setText(foundText(m_clsFO->Files()->Count()));
}

void Form1::showSearchStatus() {
  if (m_clsFO) m_Label1->setText(m_clsFO->CompactPath(m_statusFolder, 50));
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
