#include "pemrik_desktop/window/origin.hpp"

#include <gtest/gtest.h>

using namespace pemrik_desktop::window;

TEST(Origin, OnlyTheAppsOwnPagesCountAsItsOrigin) {
  const char* origin = "pemrik://app";
  EXPECT_TRUE(shows_origin("pemrik://app/index.html", origin));
  EXPECT_TRUE(shows_origin("pemrik://app/", origin));
  for (const char* uri : {"pemrik://app", "pemrik://apple/index.html", "pemrik://app.evil/x", "https://app/index.html",
                          "file:///index.html", "about:blank", ""})
    EXPECT_FALSE(shows_origin(uri, origin)) << uri;
}
