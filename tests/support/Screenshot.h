#pragma once

// The picture tests' shot: what the virtual display shows once the windows
// have settled, written to `folder`/shot-`name`.png with ImageMagick's
// import, for a person to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/kit/TestSeams.h"

namespace lumvel::test {

inline void TakeScreenshot(const std::string& folder, const std::string& name) {
  uitest::Pump(600);
  const std::string command = "import -window root '" + folder + "/shot-" + name + ".png'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace lumvel::test
