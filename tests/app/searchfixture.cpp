// SPDX-License-Identifier: MIT
#include "searchfixture.h"

#include "toolkit.h"

#include <ombrix/cfilesearch.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace windowtesting {

namespace {

// Drives a shown Form1 with simulated keys and clicks, and gets the expected matches from a
// separate CFileSearch run without the window. The recorder collects paths as they are raised, so
// foundOrder() gives a sequence that tests can compare with rows(). Each test gets a new window,
// while the big tree is shared.
class FoundRecorder : public ombrix::CFileSearchEvents {
 public:
  QStringList paths;
  void Found(const std::shared_ptr<ombrix::CFileInfo>& info) override { paths << info->FullPath(); }
  void SearchStatus(const QString&, bool&) override {}
};

}  // namespace

void Form1Test::SetUpTestSuite() {
  // Closing a window in one test must not end event loops in the next.
  QApplication::setQuitOnLastWindowClosed(false);
}

void Form1Test::SetUp() {
  form = std::make_unique<Form1>();
  form->show();
  // A failure here skips the test body, but TearDown() still runs.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void Form1Test::TearDown() { form.reset(); }

void Form1Test::type(QLineEdit* box, const QString& text) {
  // Select all and delete first, because keyClicks() adds to the text already there.
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

void Form1Test::search(const QString& pattern, const QString& folder, bool subfolders) {
  type(form->txtSearchCriteria(), pattern);
  type(form->txtSearchPath(), folder);
  // A click toggles the box, so it is sent only when the current state differs from subfolders.
  if (form->chkIncludeSubFolders()->isChecked() != subfolders)
    QTest::mouseClick(form->chkIncludeSubFolders(), Qt::LeftButton);
  clickSearch();
}

void Form1Test::clickSearch() { QTest::mouseClick(form->Command1(), Qt::LeftButton); }

QStringList Form1Test::foundOrder(const QString& pattern, const QString& folder, bool subfolders) {
  FoundRecorder recorder;
  auto search = std::make_shared<ombrix::CFileSearch>();
  search->setEvents(&recorder);
  search->setIncludeSubfolders(subfolders);
  search->setSearchPath(folder);
  search->Search(pattern);
  return recorder.paths;
}

QStringList Form1Test::rows(const Form1& form) {
  QStringList out;
  for (int row = 0; row < form.List1()->count(); ++row) out << form.List1()->item(row);
  return out;
}

const ombrix::test::TreeFixture& Form1Test::bigTree() {
  static ombrix::test::TreeFixture tree;
  // A local static's initializer runs once, so later calls reuse the files on disk.
  static const bool made = [] {
    std::vector<std::string> folders, files;
    // 40 * 100 gives 4000 folders, d0/e0 to d39/e99, and 8000 files; kBigPattern matches only the
    // m.txt in each, so 4000 matches.
    for (int a = 0; a < 40; ++a) {
      for (int b = 0; b < 100; ++b) {
        std::string folder = "d";
        folder += std::to_string(a);
        folder += "/e";
        folder += std::to_string(b);
        folders.push_back(folder);
        files.push_back(folder + "/m.txt");
        files.push_back(folder + "/n.dat");
      }
    }
    tree.create(folders, files);
    return true;
  }();
  (void)made;
  return tree;
}

}  // namespace windowtesting
