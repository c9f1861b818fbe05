#pragma once
#include <QString>
#include <optional>

// The treatment plans saved for a patient.
namespace plan {

struct Treatment {
  QString plan_name, plan_details, stage;
  bool is_custom = false;
  QString adjust_reason, start_date;
  std::optional<qint64> doctor_id;
};

// Inserts a plan of the patient, tied to no particular diagnosis.
void add_treatment(qint64 patient_id, const Treatment& t);

}  // namespace plan
