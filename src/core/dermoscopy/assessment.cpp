#include "core/dermoscopy/assessment.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "core/dermoscopy/knowledge_base.h"
#include "core/util/json_reader.h"

namespace dermoscopy {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ALOPECIA_AREATA = u"斑秃"_s;
const QString SCARRING = u"瘢痕性"_s;
const QString UNDECIDED = u"待结合临床"_s;

// The signs that speak for active alopecia areata.
const QStringList ACTIVITY_SIGNS = {u"short_vellus"_s, u"black_dot"_s, u"exclamation_hair"_s};

// The union of a profile's expected and characteristic keys, expected first,
// each once, keeping only keys that are signs now.
QStringList reference_keys(const DiseaseProfile& profile) {
  QStringList out;
  for (const QStringList* list : {&profile.expected, &profile.characteristic})
    for (const QString& key : *list)
      if (!out.contains(key) && DERMOSCOPY_SIGNS.contains(key)) out.append(key);
  return out;
}

// Fixed-point text of the exact binary value, an exact half going to the even
// neighbour, independent of the locale. (QString::asprintf rounds halves away
// from zero, so it is not used here.)
std::string fixed(double value, int decimals) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, end.ec == std::errc() ? end.ptr : buffer);
}

// The nearest value with two decimals.
double round_to_hundredths(double value) {
  const std::string text = fixed(value, 2);
  double rounded = value;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

}  // namespace

bool is_ticked(const SignValues& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1.0;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return text == "1" || text == "true" || text == "True";
  }
  return false;
}

std::set<QString> _sign_set(const SignValues& vals) {
  std::set<QString> ticked;
  if (!vals.is_object()) return ticked;
  for (const auto& [key, value] : vals.items())
    if (is_ticked(value)) ticked.insert(QString::fromStdString(key));
  return ticked;
}

int risk_rank(const QString& level) {
  if (level == RISK_LOW) return 1;
  if (level == RISK_MEDIUM) return 2;
  if (level == RISK_HIGH) return 3;
  return 0;
}

QString _max_risk(const QString& a, const QString& b) { return risk_rank(b) > risk_rank(a) ? b : a; }

QStringList expected_signs_for(const QString& disease_type) {
  const DiseaseProfile* profile = DISEASE_PROFILES.find(disease_type);
  if (!profile) return {};
  return known_keys(profile->expected) + known_keys(profile->characteristic);
}

int score_percent(double suggested_score) { return static_cast<int>(suggested_score * 100); }

SignValues parse_sign_record(const QString& text) {
  // A record is a few hundred bytes; a huge one is damage, and parsing it
  // would hold the window for minutes.
  if (text.size() > MAX_SIGN_RECORD_BYTES) return SignValues::object();
  const QByteArray utf8 = text.toUtf8();
  if (utf8.size() > MAX_SIGN_RECORD_BYTES) return SignValues::object();
  std::optional<SignValues> parsed = util::read_json(std::string_view(utf8.constData(), size_t(utf8.size())));
  if (!parsed || !parsed->is_object()) return SignValues::object();
  return std::move(*parsed);
}

Assessment assess_detection(const QString& disease_type, const SignValues& vals, std::optional<double> thin_hair_ratio,
                            const QString& pull_test, bool follicular_opening_lost) {
  Assessment result;
  const std::set<QString> ticked = _sign_set(vals);
  const auto is_set = [&ticked](const QString& key) { return ticked.count(key) > 0; };

  // 1. Lost follicular openings mean scarring, whether or not the sign is
  //    still in the dictionary.
  if (follicular_opening_lost || is_set(SCARRING_MARKER_KEY)) {
    result.classification = u"瘢痕性（毛囊开口消失，提示永久性秃发）"_s;
    result.warnings.append(u"毛囊开口消失：符合瘢痕性脱发表现，毛囊不可再生，建议尽早干预并评估活检。"_s);
    result.risk = _max_risk(result.risk, RISK_HIGH);
  }

  // 2-3. The best-matching profile: highest raw score, then highest ratio,
  //      then the earlier profile.
  const DiseaseProfile* best = nullptr;
  QString best_name;
  double best_score = 0.0;
  double best_ratio = 0.0;
  for (const auto& [name, profile] : DISEASE_PROFILES) {
    const QStringList reference = reference_keys(profile);
    if (reference.isEmpty()) continue;
    int overlap = 0;
    int characteristic = 0;
    for (const QString& key : reference) {
      if (!is_set(key)) continue;
      ++overlap;
      if (profile.characteristic.contains(key)) ++characteristic;
    }
    if (overlap == 0) continue;
    const double raw = overlap + 0.5 * characteristic;
    const double ratio = static_cast<double>(overlap) / static_cast<double>(reference.size());
    if (raw > best_score || (raw == best_score && ratio > best_ratio)) {
      best = &profile;
      best_name = name;
      best_score = raw;
      best_ratio = ratio;
    }
  }

  // 4. The suggestion.
  if (best) {
    result.suggested_disease = best_name;
    result.suggested_score = round_to_hundredths(best_ratio);
    for (const QString& key : reference_keys(*best))
      if (is_set(key)) result.matched_present.append(sign_name(key));
    if (result.classification == UNDECIDED && best->category == SCARRING)
      result.classification = u"倾向瘢痕性（依据疾病特征谱）"_s;
  }

  // 5. Alopecia areata activity. A sign deleted from the dictionary no longer
  //    counts: only the scarring marker acts without a dictionary entry.
  if (disease_type == ALOPECIA_AREATA || result.suggested_disease == ALOPECIA_AREATA) {
    bool active_sign = false;
    for (const QString& key : ACTIVITY_SIGNS)
      if (is_set(key) && DERMOSCOPY_SIGNS.contains(key)) active_sign = true;
    if (active_sign || pull_test == u"阳性"_s || pull_test == u"弱阳性"_s) {
      result.activity = u"活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）"_s;
      result.risk = _max_risk(result.risk, RISK_MEDIUM);
      result.bullets.append(u"斑秃活动期：存在活动性征象/拉发试验阳性，提示炎症未受抑，应积极治疗并缩短随访间隔。"_s);
    } else {
      result.activity = u"稳定期（未见明确活动性征象）"_s;
    }
  }

  // 6. The thinned-hair ratio against 20 %; "%.0f" rounds a half to even.
  if (thin_hair_ratio) {
    const double ratio = *thin_hair_ratio;
    const QString shown = QString::fromStdString(fixed(ratio, 0));
    if (ratio >= 20) {
      result.bullets.append(u"直径变细毛干比例 %1% >= 20%，支持雄激素性脱发（非瘢痕性）。"_s.arg(shown));
      result.risk = _max_risk(result.risk, RISK_MEDIUM);
    } else {
      result.bullets.append(u"直径变细毛干比例 %1% < 20%，倾向急性/休止期脱发（与 AGA 鉴别）。"_s.arg(shown));
    }
  }

  // 7. The diagnosis disagrees with the signs.
  if (!disease_type.isEmpty() && !result.suggested_disease.isEmpty() && disease_type != result.suggested_disease) {
    result.warnings.append(
        u"当前诊断「%1」与皮肤镜征象最匹配的「%2」不一致，建议复核。"_s.arg(disease_type, result.suggested_disease));
  }

  // 8. Never leave the doctor without advice.
  if (result.bullets.isEmpty())
    result.bullets.append(u"未见明确指向性皮肤镜征象，建议结合临床与拉发试验综合判断；必要时活检。"_s);
  return result;
}

}  // namespace dermoscopy
