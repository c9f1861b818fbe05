#include "core/dermoscopy/assessment.h"

#include <QHash>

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

using Signs = util::OrderedMap<SignRecord>;

// The sign dictionary by key, for the many look-ups of one assessment.
class SignIndex {
 public:
  explicit SignIndex(const Signs& signs) {
    by_key_.reserve(signs.size());
    for (const auto& [key, sign] : signs) by_key_.insert(key, &sign);
  }
  bool contains(const QString& key) const { return by_key_.contains(key); }
  QString name(const QString& key) const {
    const SignRecord* sign = by_key_.value(key);
    return sign ? sign->name : QString();
  }

 private:
  QHash<QString, const SignRecord*> by_key_;
};

// The union of a profile's expected and characteristic keys, expected first,
// each once, keeping only keys that are signs of `signs`.
QStringList reference_keys(const SignIndex& signs, const DiseaseProfile& profile) {
  QStringList out;
  for (const QStringList* list : {&profile.expected, &profile.characteristic})
    for (const QString& key : *list)
      if (!out.contains(key) && signs.contains(key)) out.append(key);
  return out;
}

QString yes_no(bool value) { return value ? u"true"_s : u"false"_s; }

// The shortest decimal text that reads back to the value.
QString shortest(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, end.ec == std::errc() ? end.ptr - buffer : 0);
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

QStringList TraceStep::input(const QString& name) const {
  for (const TraceFact& f : inputs)
    if (f.name == name) return f.values;
  return {};
}

QStringList TraceStep::set(const QString& name) const {
  for (const TraceFact& f : sets)
    if (f.name == name) return f.values;
  return {};
}

const TraceStep* AssessmentTrace::find(const QString& step) const {
  for (const TraceStep& s : steps)
    if (s.step == step) return &s;
  return nullptr;
}

bool Assessment::same_opinion(const Assessment& o) const {
  return classification == o.classification && activity == o.activity && suggested_disease == o.suggested_disease &&
         suggested_score == o.suggested_score && matched_present == o.matched_present && warnings == o.warnings &&
         risk == o.risk && bullets == o.bullets;
}

Assessment assess_detection(const QString& disease_type, const SignValues& vals, std::optional<double> thin_hair_ratio,
                            const QString& pull_test, bool follicular_opening_lost) {
  return assess_with_signs(DERMOSCOPY_SIGNS, {disease_type, vals, thin_hair_ratio, pull_test, follicular_opening_lost});
}

Assessment assess_detection(const AssessmentInput& input) { return assess_with_signs(DERMOSCOPY_SIGNS, input); }

Assessment assess_with_signs(const Signs& dictionary, const AssessmentInput& input) {
  const SignIndex signs(dictionary);
  const QString& disease_type = input.disease_type;
  const std::set<QString> ticked = _sign_set(input.vals);
  const auto is_set = [&ticked](const QString& key) { return ticked.count(key) > 0; };
  Assessment result;
  AssessmentTrace& trace = result.trace;
  trace.diagnosis = disease_type;

  // The ticked keys in the record's order, by name; keys that are not signs
  // (deleted since) by key.
  QStringList ticked_names;
  QStringList ticked_unknown;
  if (input.vals.is_object())
    for (const auto& [key, value] : input.vals.items()) {
      if (!is_ticked(value)) continue;
      const QString k = QString::fromStdString(key);
      if (signs.contains(k))
        ticked_names.append(signs.name(k));
      else
        ticked_unknown.append(k);
    }

  // The risk level each rule raised to, in the order the rules ran.
  std::vector<std::pair<QString, QString>> risk_raises;
  const auto raise_risk = [&](const QString& rule, const QString& level) {
    risk_raises.emplace_back(rule, level);
    result.risk = _max_risk(result.risk, level);
  };

  // 1. Lost follicular openings mean scarring, whether or not the sign is
  //    still in the dictionary.
  const bool marker = input.follicular_opening_lost || is_set(SCARRING_MARKER_KEY);
  if (marker) {
    result.classification = u"瘢痕性（毛囊开口消失，提示永久性秃发）"_s;
    result.warnings.append(u"毛囊开口消失：符合瘢痕性脱发表现，毛囊不可再生，建议尽早干预并评估活检。"_s);
    raise_risk(u"opening_lost"_s, RISK_HIGH);
  }

  // 2-3. The best-matching profile: highest raw score, then highest ratio,
  //      then the earlier profile.
  const DiseaseProfile* best = nullptr;
  QString best_name;
  double best_score = 0.0;
  double best_ratio = 0.0;
  for (const auto& [name, profile] : DISEASE_PROFILES) {
    const QStringList reference = reference_keys(signs, profile);
    if (reference.isEmpty()) continue;
    ProfileMatch match{name, profile.category, {}, {}, {}, 0, 0};
    for (const QString& key : reference) {
      if (!is_set(key)) {
        match.missing.append(signs.name(key));
        continue;
      }
      match.matched_keys.append(key);
      match.matched.append(signs.name(key));
      if (profile.characteristic.contains(key)) ++match.characteristic;
    }
    if (match.matched_keys.isEmpty()) continue;
    match.raw = static_cast<double>(match.matched_keys.size()) + 0.5 * match.characteristic;
    const double ratio = static_cast<double>(match.matched_keys.size()) / static_cast<double>(reference.size());
    if (match.raw > best_score || (match.raw == best_score && ratio > best_ratio)) {
      best = &profile;
      best_name = name;
      best_score = match.raw;
      best_ratio = ratio;
    }
    trace.profiles.push_back(std::move(match));
  }

  // 4. The suggestion.
  TraceStep matching{u"matching"_s, u"no_match"_s, {{u"ticked"_s, ticked_names}}, {}};
  if (!ticked_unknown.isEmpty()) matching.inputs.push_back({u"ticked_not_in_dictionary"_s, ticked_unknown});
  if (best) {
    result.suggested_disease = best_name;
    result.suggested_score = round_to_hundredths(best_ratio);
    for (const ProfileMatch& m : trace.profiles)
      if (m.disease == best_name) result.matched_present = m.matched;
    // Why the winner won: alone on top, or over an equal score.
    QStringList lower_ratio;
    QStringList full_tie;
    for (const ProfileMatch& m : trace.profiles) {
      if (m.disease == best_name || m.raw != best_score) continue;
      const double ratio = static_cast<double>(m.matched.size()) / static_cast<double>(m.reference_size());
      (ratio == best_ratio ? full_tie : lower_ratio).append(m.disease);
    }
    if (!full_tie.isEmpty()) {
      matching.rule = u"earlier_profile"_s;
      matching.inputs.push_back({u"tied_with"_s, full_tie});
    } else if (!lower_ratio.isEmpty()) {
      matching.rule = u"higher_ratio"_s;
      matching.inputs.push_back({u"tied_with"_s, lower_ratio});
    } else {
      matching.rule = u"highest_score"_s;
    }
  }
  matching.sets = {{u"suggested_disease"_s, {result.suggested_disease}},
                   {u"suggested_score"_s, {shortest(result.suggested_score)}},
                   {u"matched_present"_s, result.matched_present}};

  TraceStep scarring{u"scarring"_s,
                     u"none"_s,
                     {{u"opening_lost_flag"_s, {yes_no(input.follicular_opening_lost)}},
                      {u"opening_lost_sign"_s, {yes_no(is_set(SCARRING_MARKER_KEY))}}},
                     {}};
  if (marker) {
    scarring.rule = u"opening_lost"_s;
  } else if (best && best->category == SCARRING) {
    result.classification = u"倾向瘢痕性（依据疾病特征谱）"_s;
    scarring.rule = u"profile"_s;
  }
  if (best) {
    scarring.inputs.push_back({u"suggested_disease"_s, {best_name}});
    scarring.inputs.push_back({u"category"_s, {best->category}});
  }
  scarring.sets = {{u"classification"_s, {result.classification}}};

  // 5. Alopecia areata activity. A sign deleted from the dictionary no longer
  //    counts: only the scarring marker acts without a dictionary entry.
  TraceStep activity{u"activity"_s,
                     u"not_applicable"_s,
                     {{u"diagnosis"_s, {disease_type}}, {u"suggested_disease"_s, {result.suggested_disease}}},
                     {}};
  if (disease_type == ALOPECIA_AREATA || result.suggested_disease == ALOPECIA_AREATA) {
    QStringList active_signs;
    for (const QString& key : ACTIVITY_SIGNS)
      if (is_set(key) && signs.contains(key)) active_signs.append(signs.name(key));
    activity.inputs.push_back({u"activity_signs"_s, active_signs});
    activity.inputs.push_back({u"pull_test"_s, {input.pull_test}});
    if (!active_signs.isEmpty() || input.pull_test == u"阳性"_s || input.pull_test == u"弱阳性"_s) {
      result.activity = u"活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）"_s;
      raise_risk(u"activity"_s, RISK_MEDIUM);
      result.bullets.append(u"斑秃活动期：存在活动性征象/拉发试验阳性，提示炎症未受抑，应积极治疗并缩短随访间隔。"_s);
      activity.rule = u"active"_s;
    } else {
      result.activity = u"稳定期（未见明确活动性征象）"_s;
      activity.rule = u"stable"_s;
    }
  }
  activity.sets = {{u"activity"_s, {result.activity}}};

  // 6. The thinned-hair ratio against 20 %; "%.0f" rounds a half to even.
  TraceStep thin{u"thin_hair"_s, u"not_measured"_s, {}, {}};
  if (input.thin_hair_ratio) {
    const double ratio = *input.thin_hair_ratio;
    const QString shown = QString::fromStdString(fixed(ratio, 0));
    thin.inputs.push_back({u"thin_hair_ratio"_s, {shortest(ratio)}});
    QString bullet;
    if (ratio >= 20) {
      bullet = u"直径变细毛干比例 %1% >= 20%，支持雄激素性脱发（非瘢痕性）。"_s.arg(shown);
      raise_risk(u"thin_hair"_s, RISK_MEDIUM);
      thin.rule = u"at_least_20"_s;
    } else {
      bullet = u"直径变细毛干比例 %1% < 20%，倾向急性/休止期脱发（与 AGA 鉴别）。"_s.arg(shown);
      thin.rule = u"below_20"_s;
    }
    result.bullets.append(bullet);
    thin.sets = {{u"bullets"_s, {bullet}}};
  }

  // 7. The diagnosis disagrees with the signs.
  const bool mismatch =
      !disease_type.isEmpty() && !result.suggested_disease.isEmpty() && disease_type != result.suggested_disease;
  if (mismatch)
    result.warnings.append(
        u"当前诊断「%1」与皮肤镜征象最匹配的「%2」不一致，建议复核。"_s.arg(disease_type, result.suggested_disease));
  TraceStep warnings{
      u"warnings"_s,
      marker ? (mismatch ? u"opening_lost_and_mismatch"_s : u"opening_lost"_s) : (mismatch ? u"mismatch"_s : u"none"_s),
      {{u"opening_lost"_s, {yes_no(marker)}},
       {u"diagnosis"_s, {disease_type}},
       {u"suggested_disease"_s, {result.suggested_disease}}},
      {{u"warnings"_s, result.warnings}}};

  // The rule that set the final level: the first to reach it.
  TraceStep risk{u"risk"_s, u"none"_s, {}, {{u"risk"_s, {result.risk}}}};
  for (const auto& [rule, level] : risk_raises) {
    risk.inputs.push_back({rule, {level}});
    if (risk.rule == u"none"_s && risk_rank(level) == risk_rank(result.risk)) risk.rule = rule;
  }

  // 8. Never leave the doctor without advice.
  TraceStep advice{u"advice"_s, u"from_rules"_s, {}, {}};
  if (result.bullets.isEmpty()) {
    result.bullets.append(u"未见明确指向性皮肤镜征象，建议结合临床与拉发试验综合判断；必要时活检。"_s);
    advice.rule = u"default"_s;
  }
  advice.sets = {{u"bullets"_s, result.bullets}};

  trace.steps = {std::move(scarring), std::move(matching), std::move(activity), std::move(thin),
                 std::move(warnings), std::move(risk),     std::move(advice)};
  return result;
}

}  // namespace dermoscopy
