/*
 * Places a panel in its container and guards its database work: db_write turns a DbError into a
 * warning and false, and require_patient runs its lookup through it.
 */
#include "app/base_panel.h"

#include <QVBoxLayout>

#include "store/db.h"
#include "ui/dialogs.h"

BasePanel::BasePanel(QWidget* container, AppState& app) : QFrame(container), app(app) {
  auto* lay = qobject_cast<QVBoxLayout*>(container->layout());
  // A container with no layout yet gets one without margins, so the panel fills it.
  if (!lay) {
    lay = new QVBoxLayout(container);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
  }
  lay->addWidget(this, 1);
}

PatientId BasePanel::require_patient(const QString& no_patient_text) {
  const PatientId p = pid();
  if (!p) {
    ui::warn(QStringLiteral("提示"), no_patient_text, this);
    return std::nullopt;
  }
  bool exists = false;
  // db_write has already shown a failed lookup, so it isn't reported as a deleted patient.
  if (!db_write([&] { exists = !store::query(QStringLiteral("SELECT 1 FROM patients WHERE id=?"), {*p}).empty(); }))
    return std::nullopt;
  if (!exists) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该患者已不存在，请重新选择患者"), this);
    return std::nullopt;
  }
  return p;
}

bool BasePanel::db_write(const std::function<void()>& write, const QString& title, const QString& prefix) {
  // Only DbError is handled; other exceptions pass on to the caller.
  try {
    write();
    return true;
  } catch (const store::DbError& e) {
    ui::warn(title, prefix + QString::fromUtf8(e.what()), this);
    return false;
  }
}
