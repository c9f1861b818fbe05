#pragma once
#include <QString>
#include <QStringList>

class AppState;
class BasePanel;
class QWidget;

// Builds the work panel of the given class into its container. A class that
// is not part of this build throws, and the main window shows the error in
// the panel's place.
BasePanel* build_panel(const QString& class_name, QWidget* container, AppState& app);

// The class names build_panel knows, in alphabetical order.
QStringList registered_panels();
