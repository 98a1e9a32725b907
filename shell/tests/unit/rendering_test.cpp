/*
 * Checks which WebKit variables are set for a machine with or without a GPU, and how a GPU is
 * detected from the entries of a device directory. The environment is passed in as a fixed map,
 * and the directory is a temporary one, so results do not depend on the machine running the tests.
 */
#include "rendering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace morv {
namespace {

using Settings = std::vector<EnvironmentSetting>;

TEST(Rendering, CompositingOffOnlyWithoutGpu) {
  // An unrelated WebKit variable is present on purpose: sharing the prefix does not count as a
  // rendering choice.
  const Environment plain = Environment::fixed({{"HOME", "/home/u"}, {"WEBKIT_INSPECTOR_SERVER", "x"}});
  // Vectors compare in order, so the sequence of the two settings is part of what is checked.
  EXPECT_EQ(rendering_environment(false, plain),
            (Settings{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}));
  EXPECT_EQ(rendering_environment(true, plain), Settings{});
}

TEST(Rendering, UsersOwnRenderingVariablesWin) {
  // Any value counts as the user's choice, the empty text and "0" included.
  const std::map<std::string, std::string> choices[] = {
      {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}},  {{"WEBKIT_DISABLE_COMPOSITING_MODE", ""}},
      {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}},    {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
      {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
  };
  // One variable from the list is enough to hold back both settings, not just the one it names.
  for (const auto& choice : choices) {
    EXPECT_EQ(rendering_environment(false, Environment::fixed(choice)), Settings{}) << choice.begin()->first;
    EXPECT_EQ(rendering_environment(true, Environment::fixed(choice)), Settings{}) << choice.begin()->first;
  }
}

class RenderNodes : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morv-dri-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why pattern is a writable array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) const { std::ofstream(dir_ + "/" + name) << ""; }

  std::string dir_;
};

TEST_F(RenderNodes, FindsOnlyRenderNodes) {
  EXPECT_FALSE(has_gpu_render_node(dir_ + "/missing"));
  EXPECT_FALSE(has_gpu_render_node(dir_));
  // A display card node or a look-alike name is no render node.
  for (const char* name : {"card0", "renderD", "renderDx", "renderD12a", "by-path"}) touch(name);
  EXPECT_FALSE(has_gpu_render_node(dir_));
  // This is an ordinary empty file, so the name alone makes it count: "renderD" followed by digits
  // and nothing else.
  touch("renderD128");
  EXPECT_TRUE(has_gpu_render_node(dir_));
}

}  // namespace
}  // namespace morv
