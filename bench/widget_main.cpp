// The entry point of the benchmarks that build widgets: one themed
// application on the X server when there is one (as the user meets the
// program), offscreen otherwise, with a private data folder unless the
// benchmark makes its own.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>

#include "gui/kit/theme.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (qEnvironmentVariableIsEmpty("FOLIVRA_HOME")) qputenv("FOLIVRA_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  ui::setup(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
