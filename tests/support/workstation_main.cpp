#include <gtest/gtest.h>
#include <QApplication>

#include "gui/kit/theme.h"
#include "support/workstation.h"

// A test of several workstations: started with --workstation it is one of
// them (see Workstation); otherwise it runs its tests, which start those.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::setup(app);
  if (const auto status = run_workstation_if_asked(argc, argv)) return *status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
