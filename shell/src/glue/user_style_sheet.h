#pragma once

#include <memory>

#include <webkit2/webkit2.h>

namespace morv {

// Owns a reference to a user style sheet.
struct UserStyleSheetUnref {
  void operator()(WebKitUserStyleSheet* sheet) const { webkit_user_style_sheet_unref(sheet); }
};
using UserStyleSheetPtr = std::unique_ptr<WebKitUserStyleSheet, UserStyleSheetUnref>;

}  // namespace morv
