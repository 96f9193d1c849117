// SPDX-License-Identifier: MIT
// The search window on screen over test trees, driven like a user does.
#pragma once

#include "form1.h"
#include "treefixture.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>

class QLineEdit;

namespace windowtesting {

class Form1Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Replaces a text box's text by typing.
  static void type(QLineEdit* box, const QString& text);
  // Types pattern and folder, sets the subfolder option and clicks Search;
  // returns once the search run has returned.
  void search(const QString& pattern, const QString& folder, bool subfolders = true);
  void clickSearch();
  // The full paths of the matches in the order the library raises them.
  static QStringList foundOrder(const QString& pattern, const QString& folder, bool subfolders = true);
  static QStringList rows(const Form1& form);

  // A tree of many folders with one match each, whose walk outlasts many
  // rounds of input dispatch.
  static const ombrix::test::TreeFixture& bigTree();
  static constexpr const char* kBigPattern = "*.txt";

  std::unique_ptr<Form1> form;
};

}  // namespace windowtesting
