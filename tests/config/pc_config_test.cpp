/*
 * Checks the settings record's built-in defaults, the folder of the running executable, and how
 * the base folder is chosen from it. The base folder is the executable's folder unless its parent
 * holds a CMakeLists.txt entry, in which case the normalised parent is used. Each case builds its
 * own folders inside a TempFolder, so no test touches real settings.
 */
#include "config/pc_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(PcConfig, DefaultRecord) {
  PcConfig c;
  EXPECT_EQ(c.window_mode, 0);
  EXPECT_FALSE(c.fullscreen);
  EXPECT_FALSE(c.borderless);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.height, 0);
  EXPECT_FLOAT_EQ(c.render_scale, 1.0f);
  EXPECT_EQ(c.anisotropy, 16);
  EXPECT_EQ(c.msaa_samples, 0);
  EXPECT_TRUE(c.vsync);
  EXPECT_EQ(c.fps_cap, 0);
  EXPECT_TRUE(c.unlock_menu_fps);
  EXPECT_EQ(c.quality_preset, 3);
  EXPECT_TRUE(c.high_quality_preset);
  EXPECT_FALSE(c.verbose_logs);
  EXPECT_FALSE(c.android_tv_mode);
  EXPECT_FLOAT_EQ(c.steer_ramp_rate, 4.5f);
  EXPECT_FLOAT_EQ(c.steer_return_rate, 7.0f);
  EXPECT_FALSE(c.online_mode);
  EXPECT_TRUE(c.discord_rpc);
  EXPECT_TRUE(c.auto_check_updates);
  EXPECT_FALSE(c.auto_install_updates);
  // The pairs hold references to the record's own strings, so each check reads the live field; an
  // empty expected name is a second binding that starts unbound.
  const std::pair<const std::string&, const char*> keys[] = {
      {c.key_throttle, "W"},      {c.key_throttle_2, "Up"},  {c.key_brake, "S"},
      {c.key_brake_2, "Space"},   {c.key_left, "A"},         {c.key_left_2, "Left"},
      {c.key_right, "D"},         {c.key_right_2, "Right"},  {c.key_camera, "C"},
      {c.key_camera_2, ""},       {c.key_rear_view, "V"},    {c.key_rear_view_2, ""},
      {c.key_confirm, "Return"},  {c.key_back, "Escape"},    {c.key_pause, "Escape"},
      {c.key_pause_2, "P"},
  };
  for (const auto& [value, expected] : keys) EXPECT_EQ(value, expected);
  // Every text field starts empty; the folder fields among them are filled later, when loading
  // derives them from a base folder.
  for (const std::string* s : {&c.active_version, &c.apk_path, &c.readonly_files_dir, &c.userdata_dir,
                               &c.work_bins_dir, &c.skipped_update_version, &c.discord_app_id, &c.ui_theme,
                               &c.online_ca_file}) {
    EXPECT_TRUE(s->empty());
  }
}

TEST(PcConfig, ExecutableDirIsThisTestsFolder) {
  // The test binary is named qxv_config_tests, so finding it in the returned folder shows the
  // folder is the executable's own.
  EXPECT_TRUE(fs::exists(GetExecutableDir() / "qxv_config_tests"));
}

TEST(PcConfig, BaseFolderWithAndWithoutSourceTreeMarker) {
  TempFolder t;
  fs::path exeDir = t.path / "build";
  fs::create_directories(exeDir);
  EXPECT_FALSE(HasSourceTreeMarker(exeDir));
  EXPECT_EQ(FindBaseFolder(exeDir), exeDir);

  // Any kind of entry counts as the marker, a folder too.
  fs::create_directory(t.path / "CMakeLists.txt");
  EXPECT_TRUE(HasSourceTreeMarker(exeDir));
  // With the marker in exeDir's parent, the parent wins; it is compared normalised because the
  // result is built with "..".
  EXPECT_EQ(FindBaseFolder(exeDir), t.path.lexically_normal());

  // The folder marker is swapped for a regular file to show the file kind also counts.
  fs::remove(t.path / "CMakeLists.txt");
  std::ofstream(t.path / "CMakeLists.txt") << "project(x)\n";
  // A trailing "." on the executable folder must not change which folder is the parent: the result
  // is still t.path.
  EXPECT_EQ(FindBaseFolder(exeDir / "."), t.path.lexically_normal());
}

}  // namespace
