// SPDX-License-Identifier: MIT
// Where the details window asks for the record it shows.
#pragma once

#include <ombrix/cfileinfo.h>

#include <memory>

// The search window answers the details window's question "which record?"
// when the details window loads. May throw ombrix::Error, and may return none.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual std::shared_ptr<ombrix::CFileInfo> CurrentFileInfo() = 0;
};
