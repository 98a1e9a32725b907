// morv-icon-tool: writes the program's icon as hicolor PNGs. The build runs it
// so that every installed icon comes from the same drawing as the window's
// own icon.
//
//   morv-icon-tool OUTPUT_DIR SIZE...
//
// writes OUTPUT_DIR/SIZExSIZE/apps/<identifier>.png for every SIZE.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_icon.h"
#include "app_settings.h"
#include "gobject_ptr.h"

namespace {

bool write_icon(const std::string& root, int size, const std::string& name) {
  const std::string folder = root + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    std::fprintf(stderr, "morv-icon-tool: cannot create %s\n", folder.c_str());
    return false;
  }
  std::vector<std::uint8_t> pixels = morv::draw_app_icon(size);
  morv::GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
  morv::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4));
  const std::string file = folder + "/" + name + ".png";
  GError* raw_error = nullptr;
  // No time stamp or other text chunk goes in, so the files are the same at every build.
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw_error, "compression", "9", nullptr)) {
    morv::GErrorPtr error(raw_error);
    std::fprintf(stderr, "morv-icon-tool: cannot write %s: %s\n", file.c_str(), error->message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: morv-icon-tool OUTPUT_DIR SIZE...\n");
    return 2;
  }
  const std::string name(morv::app_settings().identifier);
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < 16 || size > 1024) {
      std::fprintf(stderr, "morv-icon-tool: not an icon size: %s\n", argv[i]);
      return 2;
    }
    if (!write_icon(argv[1], static_cast<int>(size), name)) return 1;
  }
  return 0;
}
