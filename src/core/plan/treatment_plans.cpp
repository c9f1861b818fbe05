/*
 * Writes one new row to treatments from a Treatment value, binding SQL NULL for the doctor when
 * doctor_id is empty and storing is_custom as 1 or 0.
 */
#include "core/plan/treatment_plans.h"

#include "core/store/db.h"

namespace plan {

void add_treatment(qint64 patient_id, const Treatment& t) {
  store::execute(QStringLiteral("INSERT INTO treatments (patient_id, diagnosis_id, plan_name, plan_details, stage, "
                                "is_custom, adjust_reason, start_date, doctor_id) VALUES (?,NULL,?,?,?,?,?,?,?)"),
                 {patient_id, t.plan_name, t.plan_details, t.stage, t.is_custom ? 1 : 0, t.adjust_reason, t.start_date,
                  t.doctor_id ? QVariant(*t.doctor_id) : QVariant()});
}

}  // namespace plan
