// Feeds arbitrary signs_json texts to the sign-record reader and to what is
// done with a record once read: the form's truth and text members, the
// assessment, and the one-line writer, whose output must read back to the
// same record. The reader of ticked signs alone must agree with the record.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "core/dermoscopy/assessment.h"
#include "core/detection/detection_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const detection::SignRecord record = detection::parse_sign_record(text);
  if (!record.is_object()) std::abort();
  if (dermoscopy::ticked_signs(text) != dermoscopy::_sign_set(record)) std::abort();
  for (const auto& [key, value] : record.items()) {
    const QString name = QString::fromStdString(key);
    (void)detection::member_is_true(record, name);
    (void)detection::member_text(record, name);
  }
  (void)dermoscopy::assess_detection(QStringLiteral("斑秃"), record, std::nullopt, QStringLiteral("阳性"), false);
  (void)dermoscopy::assess_detection(QStringLiteral("雄激素性脱发"), record, 25.0, QString(), true);
  const QString written = detection::to_json_text(record);
  if (written.toUtf8().size() <= dermoscopy::MAX_SIGN_RECORD_BYTES && detection::parse_sign_record(written) != record)
    std::abort();
  return 0;
}
