// The configurator's model on its own, without SDL or a window: the rows the
// option lists show for the settings, and the version list.
#include "configurator/configurator_model.h"

#include <gtest/gtest.h>

#include "picker_fakes.h"
#include "settings_rig.h"

namespace {

// A model over a settings file, telling its boxes to a fake.
struct ModelRig {
  // boxes is declared before model, so it is already built when the model's constructor receives
  // it; swapping the two fields would break that.
  explicit ModelRig(const SettingsRig& settings) : model(settings.Options(), boxes) {}
  FakeBoxes boxes;
  ConfiguratorModel model;
};

TEST(ConfiguratorModel, DropdownIndexesFromSettings) {
  struct Case {
    int width, height, fps;
    float scale;
    int anisotropy;
    int resolution, fpsIndex, scaleIndex, anisotropyIndex;
    // The chosen rows' labels: a value no fixed row holds has a row of its own.
    const char *fpsLabel, *scaleLabel, *anisotropyLabel;
  };
  // Values no fixed row holds get the row after the fixed ones. For example, 75 fps lands on row 8
  // as "75 (settings file)", while 240 is fixed row 7. Scales 1.125, 0.5 and 1.75 all land on row
  // 5, and anisotropies 3 and 2 on row 4.
  const Case cases[] = {
      {0, 0, 0, 1.0f, 16, 0, 0, 1, 3, "Uncapped", "100%", "16x"},
      {1920, 1080, 60, 1.5f, 8, 4, 2, 3, 2, "60 FPS", "150%", "8x"},
      {1280, 800, 75, 1.125f, 3, 6, 8, 5, 4, "75 (settings file)", "1.125 (settings file)", "3 (settings file)"},
      {2560, 1440, 240, 0.5f, 1, 5, 7, 5, 0, "240 FPS", "0.5 (settings file)", "Off"},
      {1366, 768, 144, 2.0f, 2, 2, 5, 4, 4, "144 FPS", "200%", "2 (settings file)"},
      {1280, 720, 165, 1.75f, 4, 1, 6, 5, 1, "165 FPS", "1.75 (settings file)", "4x"},
  };
  SettingsRig settings;
  ModelRig rig(settings);
  ConfiguratorModel& m = rig.model;
  // One model serves every case, so each sync must rebuild its lists from the current config
  // alone; a leftover extra row would shift the expected indexes.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    m.config.width = c.width;
    m.config.height = c.height;
    m.config.fps_cap = c.fps;
    m.config.render_scale = c.scale;
    m.config.anisotropy = c.anisotropy;
    // The fields above were written directly, not through the Choose methods, so only this call
    // brings the indexes into line with them.
    m.SyncDropdownIndexes();
    EXPECT_EQ(m.resolution_index, c.resolution);
    EXPECT_EQ(m.fps_cap_index, c.fpsIndex);
    EXPECT_EQ(m.render_scale_index, c.scaleIndex);
    EXPECT_EQ(m.anisotropy_index, c.anisotropyIndex);
    EXPECT_EQ(m.FrameRateCapLabels().at(m.fps_cap_index), c.fpsLabel);
    EXPECT_EQ(m.RenderScaleLabels().at(m.render_scale_index), c.scaleLabel);
    EXPECT_EQ(m.AnisotropyLabels().at(m.anisotropy_index), c.anisotropyLabel);
    // Another row and back: the file's own row keeps its value.
    const PcConfig before = m.config;
    // The code leaves for fixed rows and then comes back, and the file's values must return: 1.125
    // comes back as 1.125. So the extra row has to survive while another row is chosen.
    m.ChooseFrameRateCap(1);
    m.ChooseRenderScale(0);
    m.ChooseAnisotropy(2);
    m.ChooseFrameRateCap(c.fpsIndex);
    m.ChooseRenderScale(c.scaleIndex);
    m.ChooseAnisotropy(c.anisotropyIndex);
    EXPECT_EQ(m.config.fps_cap, before.fps_cap);
    EXPECT_EQ(m.config.render_scale, before.render_scale);
    EXPECT_EQ(m.config.anisotropy, before.anisotropy);
  }
}

TEST(ConfiguratorModel, VersionList) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    std::string active;
    std::vector<std::string> labels;
    int index;
  };
  // An active version with no folder is put first and selected, as "zeta" comes before alpha and
  // beta. With nothing installed and no name, the lone row reads "Default".
  const Case cases[] = {
      {"nothing installed", {}, "", {"Default"}, 0},
      {"nothing installed, named", {}, "v2", {"v2"}, 0},
      {"found", {"alpha", "Beta", "gamma"}, "gamma", {"alpha", "Beta", "gamma"}, 2},
      {"missing named", {"alpha", "beta"}, "zeta", {"zeta", "alpha", "beta"}, 0},
      {"legacy active", {"alpha"}, "", {"alpha"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps one case's version folders out of the next.
    TempFolder base;
    for (const std::string& f : c.folders) std::filesystem::create_directories(base.path / "versions" / f);
    PcConfig config;
    config.active_version = c.active;
    SettingsRig settings(config);
    ModelRig rig(settings);
    ConfiguratorModel& m = rig.model;
    m.base_folder = base.path;
    // RefreshVersionList reads both base_folder and the model's own config, so both are set before
    // it runs.
    m.config.active_version = c.active;
    m.RefreshVersionList();
    EXPECT_EQ(m.VersionLabels(), c.labels);
    EXPECT_EQ(m.version_index, c.index);
    if (std::string(c.name) == "missing named") {
      EXPECT_EQ(m.versions[0].folder, base.path / "versions" / "zeta");
      EXPECT_EQ(m.versions[0].userdata_dir, std::filesystem::path(m.config.userdata_dir));
    }
    // With no folders, the lone row is legacy only when no version was named.
    if (c.folders.empty()) {
      EXPECT_EQ(m.versions[0].is_legacy, c.active.empty());
    }
  }
}

}  // namespace

namespace {

TEST(ConfiguratorModel, AUserFolderThatCannotBeWrittenIsSaidWhenItOpens) {
  for (bool writable : {true, false}) {
    TempFolder place;
    PcConfig config;
    // In the false case the path names a regular file, which the status reports as "Not a
    // directory".
    config.userdata_dir = writable ? (place.path / "user").string() : place.Put("user", "a file").string();
    SettingsRig settings(config);
    // These libraries and data/.depot make the install complete, so ReadyToPlay holds and only the
    // user folder varies.
    for (const char* library : {"libZentoro.so", "libc++_shared.so", "libfmodex.so"}) {
      settings.folder.Put(std::string("work_bins/") + library, "code");
    }
    std::filesystem::create_directories(settings.folder.path / "data" / ".depot");
    ModelRig rig(settings);
    const ConfiguratorModel& m = rig.model;
    // An unwritable user folder does not block play; it only changes the status.
    ASSERT_TRUE(m.ReadyToPlay());
    if (writable) {
      EXPECT_EQ(m.status_message, "");
      EXPECT_EQ(m.data_status.status_text.find("progress will not be kept"), std::string::npos);
    } else {
      EXPECT_EQ(m.status_message, "Progress will not be kept");
      EXPECT_EQ(m.status_color, kStatusAttention);
      EXPECT_NE(m.data_status.status_text.find("progress will not be kept: user folder " + config.userdata_dir +
                                               " cannot be written (Not a directory)"),
                std::string::npos)
          << m.data_status.status_text;
    }
  }
}

}  // namespace
