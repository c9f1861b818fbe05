#include "app/base_panel.h"

#include <QVBoxLayout>

BasePanel::BasePanel(QWidget* container, AppState& app) : QFrame(container), app(app) {
  auto* lay = qobject_cast<QVBoxLayout*>(container->layout());
  if (!lay) {
    lay = new QVBoxLayout(container);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
  }
  lay->addWidget(this, 1);
}
