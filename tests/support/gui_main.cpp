#include <gtest/gtest.h>
#include <QApplication>

#include "gui/kit/theme.h"

// Widget tests run on the offscreen platform with one themed QApplication.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::setup(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
