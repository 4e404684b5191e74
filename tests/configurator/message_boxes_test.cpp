#include "configurator/message_boxes.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "x_helpers.h"

namespace {

TEST(SdlMessageBoxes, ABoxThatCannotBeShownCountsAsNo) {
  int code = RunWithoutDisplay([] {
    SdlMessageBoxes boxes;
    bool yes = boxes.AskYesNo("Delete version folder", "Delete version \"x\"?", BoxIcon::kWarning);
    boxes.Tell("Export failed", "report", BoxIcon::kWarning);  // returns at once
    return yes ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
