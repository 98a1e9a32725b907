/*
 * Prepares the words of desktop notifications: page texts are cut and repaired, markup characters
 * can be escaped, and download results get a fixed title in one of two languages. The functions
 * share no state.
 */
#include "notification_rules.h"

#include "text_bounds.h"
#include "utf8.h"

namespace morv {

NotificationText desktop_notification_text(std::string_view title, std::string_view body) {
  // Cut first, so that repairing reads no further than the bound.
  return {to_valid_utf8(bounded_text(title, kNotificationTitleChars, 1)),
          to_valid_utf8(bounded_text(body, kNotificationBodyChars, kNotificationBodyLines))};
}

std::string escape_body_markup(std::string_view body) {
  std::string escaped;
  escaped.reserve(body.size());
  // One pass over the input, so the "&" of an added entity is not escaped again: "a<b" becomes
  // "a&lt;b", and a typed "&lt;" becomes "&amp;lt;".
  for (const char c : body) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string notification_count_suffix(std::size_t folded) {
  return folded == 0 ? std::string() : " (+" + std::to_string(folded) + ")";
}

NotificationText download_notification_text(std::string_view language, bool finished, std::string_view file_name,
                                            std::string_view reason) {
  const bool polish = language == "pl";
  std::string title =
      finished ? (polish ? "Pobrano plik" : "Downloaded") : (polish ? "Nie udało się pobrać pliku" : "Download failed");
  std::string body(file_name);
  // The reason goes on its own line, and only for a failed download; for a finished one it is
  // ignored.
  if (!finished && !reason.empty()) body += "\n" + std::string(reason);
  return {std::move(title), std::move(body)};
}

}  // namespace morv
