#pragma once

#include <string_view>

namespace morv {

// The build-time settings of the program, assembled once before the GUI loop.
struct AppSettings {
  std::string_view identifier;
  std::string_view product_name;
  // When on, the bridge object is put into the page of the window below.
  bool global_bridge = false;
  // The label of the one window whose page may reach the shell, and only
  // from documents of the app-private origin.
  std::string_view bridge_window_label;

  std::string_view main_window_label;
  std::string_view main_window_title;
  int main_window_width = 0;
  int main_window_height = 0;
  int icon_size = 0;
};

const AppSettings& app_settings();

}  // namespace morv
