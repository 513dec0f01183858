/*
 * Checks the default state of TTimer and TForm, and how TFont derives its point size from its
 * pixel height.
 */
#include "framework/forms.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(Timer, DefaultsToOneSecondAndEnabled) {
  TTimer timer(nullptr);
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_TRUE(timer.Enabled());
}

TEST(Font, SizeInPointsFollowsThePixelHeight) {
  const struct {
    int height;
    int size;
  } cases[] = {{-11, 8}, {-13, 10}, {-16, 12}, {11, 8}};
  for (const auto& c : cases) {
    TFont font;
    font.SetHeight(c.height);
    EXPECT_EQ(font.Size(), c.size) << c.height;
  }
}

TEST(Form, DefaultsToASizeableButtonFaceWindow) {
  TForm form(nullptr);
  EXPECT_EQ(form.BorderStyle(), bsSizeable);
  EXPECT_EQ(form.Color(), clBtnFace);
  EXPECT_FALSE(form.Visible());
}

}  // namespace
}  // namespace corvanta
