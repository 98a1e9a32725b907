/*
 * Fits each side of a popup window into its limits separately, so one side may be adjusted while
 * the other stays as asked.
 */
#include "popup_size.h"

#include <algorithm>

namespace morv {
namespace {

int bounded(int requested, int fallback, int least, int most) {
  const int wanted = requested > 0 ? requested : fallback;
  // The screen's limit is applied after the smallest size: 100 asked is raised to 200, then cut to
  // 150 on a side of 150.
  return std::max(1, std::min(std::max(wanted, least), most > 0 ? most : wanted));
}

}  // namespace

WindowSize popup_size(WindowSize requested, WindowSize bounds) {
  return {bounded(requested.width, kDefaultPopupSize.width, kMinPopupSize.width, bounds.width),
          bounded(requested.height, kDefaultPopupSize.height, kMinPopupSize.height, bounds.height)};
}

}  // namespace morv
