#include "core/dermoscopy/assessment.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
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

namespace {

// The ticked members of a record written as the detection panel writes it:
// one flat object whose values are strings without escapes, whole numbers,
// true, false or null. Anything else (an escape, a nested value, a number
// with a fraction or an exponent, a byte that is not valid UTF-8, text after
// the object) gives none, and the full reader decides; so does text that is
// not JSON, which that reader then refuses.
class FlatRecord {
 public:
  explicit FlatRecord(std::string_view text) : s_(text) {}

  std::optional<std::vector<std::string_view>> ticked() {
    std::vector<std::string_view> on;
    skip_blanks();
    if (!take('{')) return std::nullopt;
    skip_blanks();
    if (!take('}')) {
      for (;;) {
        const std::optional<std::string_view> key = string();
        if (!key) return std::nullopt;
        skip_blanks();
        if (!take(':')) return std::nullopt;
        skip_blanks();
        const std::optional<bool> value = ticked_value();
        if (!value) return std::nullopt;
        // A repeated key counts by its last value.
        const auto at = std::find(on.begin(), on.end(), *key);
        if (*value && at == on.end()) on.push_back(*key);
        if (!*value && at != on.end()) on.erase(at);
        skip_blanks();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
        skip_blanks();
      }
    }
    skip_blanks();
    if (i_ != s_.size()) return std::nullopt;
    return on;
  }

 private:
  bool take(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  unsigned char byte(std::size_t at) const { return at < s_.size() ? static_cast<unsigned char>(s_[at]) : 0; }
  static bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

  // The length of the UTF-8 sequence at i_, 0 when it is not well formed.
  std::size_t utf8_length() const {
    const unsigned char b = byte(i_), b1 = byte(i_ + 1);
    if (b >= 0xC2 && b <= 0xDF) return continuation(b1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
      const bool second = b == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                          : b == 0xED ? (b1 >= 0x80 && b1 <= 0x9F)
                                      : continuation(b1);
      return second && continuation(byte(i_ + 2)) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
      const bool second = b == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                          : b == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                      : continuation(b1);
      return second && continuation(byte(i_ + 2)) && continuation(byte(i_ + 3)) ? 4 : 0;
    }
    return 0;
  }

  // A string without escapes, its contents as they stand.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = i_;
    while (i_ < s_.size()) {
      const unsigned char b = byte(i_);
      if (b == '"') return s_.substr(start, i_++ - start);
      if (b == '\\' || b < 0x20) return std::nullopt;
      if (b < 0x80) {
        ++i_;
        continue;
      }
      const std::size_t length = utf8_length();
      if (length == 0) return std::nullopt;
      i_ += length;
    }
    return std::nullopt;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Whether the value at i_ counts as ticked: 1, true, "1", "true", "True".
  std::optional<bool> ticked_value() {
    const char c = i_ < s_.size() ? s_[i_] : '\0';
    if (c == '"') {
      const std::optional<std::string_view> text = string();
      if (!text) return std::nullopt;
      return *text == "1" || *text == "true" || *text == "True";
    }
    if (c == 't') return literal("true") ? std::optional<bool>(true) : std::nullopt;
    if (c == 'f') return literal("false") ? std::optional<bool>(false) : std::nullopt;
    if (c == 'n') return literal("null") ? std::optional<bool>(false) : std::nullopt;
    // A whole number: an optional minus, then 0 or digits without a leading 0.
    const std::size_t start = i_;
    take('-');
    const std::size_t digits = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    const std::size_t count = i_ - digits;
    if (count == 0 || count > 18 || (count > 1 && s_[digits] == '0')) return std::nullopt;
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return std::nullopt;
    return s_.substr(start, i_ - start) == "1";
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Collects the ticked members of a sign record from the reader's events:
// those of the outermost value when it is an object, a repeated key counting
// by its last value, as in the record once read.
class TickedReader {
 public:
  bool null() { return member(false); }
  bool boolean(bool v) { return member(v); }
  bool number_integer(SignValues::number_integer_t v) { return member(v == 1); }
  bool number_unsigned(SignValues::number_unsigned_t v) { return member(v == 1); }
  bool number_float(SignValues::number_float_t v, const SignValues::string_t&) { return member(v == 1.0); }
  bool string(SignValues::string_t& v) { return member(v == "1" || v == "true" || v == "True"); }
  bool binary(SignValues::binary_t&) { return member(false); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(SignValues::string_t& k) {
    if (depth_ == 1) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::set<std::string> ticked;  // empty unless the outermost value is an object

 private:
  bool member(bool is_ticked) {
    if (depth_ != 1 || !in_object_) return true;
    if (is_ticked)
      ticked.insert(key_);
    else
      ticked.erase(key_);
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0)
      in_object_ = object;
    else
      member(false);  // an object or array is never ticked
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool in_object_ = false;
  std::string key_;
};

}  // namespace

std::set<QString> ticked_signs(const QString& text) {
  std::set<QString> out;
  if (text.size() > MAX_SIGN_RECORD_BYTES) return out;
  const QByteArray utf8 = text.toUtf8();
  if (utf8.size() > MAX_SIGN_RECORD_BYTES) return out;
  if (const auto flat = FlatRecord(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))).ticked()) {
    for (const std::string_view key : *flat)
      out.insert(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    return out;
  }
  TickedReader reader;
  if (!SignValues::sax_parse(utf8.cbegin(), utf8.cend(), &reader)) return out;
  for (const std::string& key : reader.ticked) out.insert(QString::fromStdString(key));
  return out;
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

PreparedSigns::PreparedSigns(const Signs& signs) {
  names_.reserve(signs.size());
  for (const auto& [key, sign] : signs) names_.insert(key, sign.name);
  // Each profile's reference signs: its expected and characteristic keys,
  // expected first, each once, only keys that are signs of this dictionary.
  for (const auto& [disease, profile] : DISEASE_PROFILES) {
    Profile prepared{disease, profile.category, {}};
    for (const QStringList* list : {&profile.expected, &profile.characteristic})
      for (const QString& key : *list) {
        const bool listed = std::any_of(prepared.reference.begin(), prepared.reference.end(),
                                        [&key](const Reference& r) { return r.key == key; });
        if (listed || !contains(key)) continue;
        if (!slots_.contains(key)) slots_.insert(key, slots_.size());
        prepared.reference.push_back({key, name(key), profile.characteristic.contains(key), slots_.value(key)});
      }
    if (!prepared.reference.empty()) profiles_.push_back(std::move(prepared));
  }
}

namespace {

// The assessment of one visit; with the sign record `record` it writes the
// trace too, without it gives the eight fields alone.
Assessment assess(const PreparedSigns& signs, const OpinionInput& input, const SignValues* record) {
  const QString& disease_type = input.disease_type;
  const auto is_set = [&input](const QString& key) { return input.ticked.count(key) > 0; };
  // The ticked reference signs by slot, for the many look-ups of matching.
  QVarLengthArray<bool, 64> ticked_slot(signs.slot_count(), false);
  for (const QString& key : input.ticked)
    if (const qsizetype slot = signs.slot(key); slot >= 0) ticked_slot[slot] = true;
  const auto is_ticked_reference = [&ticked_slot](const PreparedSigns::Reference& sign) {
    return ticked_slot[sign.slot];
  };
  Assessment result;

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
  const PreparedSigns::Profile* best = nullptr;
  double best_score = 0.0;
  double best_ratio = 0.0;
  std::vector<ProfileMatch> scored;  // for the trace
  for (const PreparedSigns::Profile& profile : signs.profiles()) {
    int matched = 0;
    int characteristic = 0;
    for (const PreparedSigns::Reference& sign : profile.reference)
      if (is_ticked_reference(sign)) {
        ++matched;
        if (sign.characteristic) ++characteristic;
      }
    if (matched == 0) continue;
    const double raw = static_cast<double>(matched) + 0.5 * characteristic;
    const double ratio = static_cast<double>(matched) / static_cast<double>(profile.reference.size());
    if (raw > best_score || (raw == best_score && ratio > best_ratio)) {
      best = &profile;
      best_score = raw;
      best_ratio = ratio;
    }
    if (!record) continue;
    ProfileMatch match{profile.disease, profile.category, {}, {}, {}, characteristic, raw};
    for (const PreparedSigns::Reference& sign : profile.reference) {
      if (!is_ticked_reference(sign)) {
        match.missing.append(sign.name);
        continue;
      }
      match.matched_keys.append(sign.key);
      match.matched.append(sign.name);
    }
    scored.push_back(std::move(match));
  }

  // 4. The suggestion.
  if (best) {
    result.suggested_disease = best->disease;
    result.suggested_score = round_to_hundredths(best_ratio);
    for (const PreparedSigns::Reference& sign : best->reference)
      if (is_ticked_reference(sign)) result.matched_present.append(sign.name);
    if (!marker && best->category == SCARRING) result.classification = u"倾向瘢痕性（依据疾病特征谱）"_s;
  }

  // 5. Alopecia areata activity. A sign deleted from the dictionary no longer
  //    counts: only the scarring marker acts without a dictionary entry.
  const bool activity_applies = disease_type == ALOPECIA_AREATA || result.suggested_disease == ALOPECIA_AREATA;
  QStringList active_signs;
  bool active = false;
  if (activity_applies) {
    for (const QString& key : ACTIVITY_SIGNS)
      if (is_set(key) && signs.contains(key)) active_signs.append(signs.name(key));
    active = !active_signs.isEmpty() || input.pull_test == u"阳性"_s || input.pull_test == u"弱阳性"_s;
    if (active) {
      result.activity = u"活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）"_s;
      raise_risk(u"activity"_s, RISK_MEDIUM);
      result.bullets.append(u"斑秃活动期：存在活动性征象/拉发试验阳性，提示炎症未受抑，应积极治疗并缩短随访间隔。"_s);
    } else {
      result.activity = u"稳定期（未见明确活动性征象）"_s;
    }
  }

  // 6. The thinned-hair ratio against 20 %; "%.0f" rounds a half to even.
  QString thin_bullet;
  if (input.thin_hair_ratio) {
    const double ratio = *input.thin_hair_ratio;
    const QString shown = QString::fromStdString(fixed(ratio, 0));
    if (ratio >= 20) {
      thin_bullet = u"直径变细毛干比例 %1% >= 20%，支持雄激素性脱发（非瘢痕性）。"_s.arg(shown);
      raise_risk(u"thin_hair"_s, RISK_MEDIUM);
    } else {
      thin_bullet = u"直径变细毛干比例 %1% < 20%，倾向急性/休止期脱发（与 AGA 鉴别）。"_s.arg(shown);
    }
    result.bullets.append(thin_bullet);
  }

  // 7. The diagnosis disagrees with the signs.
  const bool mismatch =
      !disease_type.isEmpty() && !result.suggested_disease.isEmpty() && disease_type != result.suggested_disease;
  if (mismatch)
    result.warnings.append(
        u"当前诊断「%1」与皮肤镜征象最匹配的「%2」不一致，建议复核。"_s.arg(disease_type, result.suggested_disease));

  // 8. Never leave the doctor without advice.
  const bool advised = !result.bullets.isEmpty();
  if (!advised) result.bullets.append(u"未见明确指向性皮肤镜征象，建议结合临床与拉发试验综合判断；必要时活检。"_s);

  if (!record) return result;

  // The trace: what each step read, which of its rules applied and what it set.
  AssessmentTrace& trace = result.trace;
  trace.diagnosis = disease_type;
  trace.profiles = std::move(scored);

  TraceStep scarring{u"scarring"_s,
                     marker                               ? u"opening_lost"_s
                     : best && best->category == SCARRING ? u"profile"_s
                                                          : u"none"_s,
                     {{u"opening_lost_flag"_s, {yes_no(input.follicular_opening_lost)}},
                      {u"opening_lost_sign"_s, {yes_no(is_set(SCARRING_MARKER_KEY))}}},
                     {{u"classification"_s, {result.classification}}}};
  if (best) {
    scarring.inputs.push_back({u"suggested_disease"_s, {best->disease}});
    scarring.inputs.push_back({u"category"_s, {best->category}});
  }

  // The ticked keys in the record's order, by name; keys that are not signs
  // (deleted since) by key.
  QStringList ticked_names;
  QStringList ticked_unknown;
  if (record->is_object())
    for (const auto& [key, value] : record->items()) {
      if (!is_ticked(value)) continue;
      const QString k = QString::fromStdString(key);
      if (signs.contains(k))
        ticked_names.append(signs.name(k));
      else
        ticked_unknown.append(k);
    }
  TraceStep matching{u"matching"_s, u"no_match"_s, {{u"ticked"_s, ticked_names}}, {}};
  if (!ticked_unknown.isEmpty()) matching.inputs.push_back({u"ticked_not_in_dictionary"_s, ticked_unknown});
  if (best) {
    // Why the winner won: alone on top, or over an equal score.
    QStringList lower_ratio;
    QStringList full_tie;
    for (const ProfileMatch& m : trace.profiles) {
      if (m.disease == best->disease || m.raw != best_score) continue;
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

  TraceStep activity{u"activity"_s,
                     u"not_applicable"_s,
                     {{u"diagnosis"_s, {disease_type}}, {u"suggested_disease"_s, {result.suggested_disease}}},
                     {{u"activity"_s, {result.activity}}}};
  if (activity_applies) {
    activity.inputs.push_back({u"activity_signs"_s, active_signs});
    activity.inputs.push_back({u"pull_test"_s, {input.pull_test}});
    activity.rule = active ? u"active"_s : u"stable"_s;
  }

  TraceStep thin{u"thin_hair"_s, u"not_measured"_s, {}, {}};
  if (input.thin_hair_ratio) {
    thin.rule = *input.thin_hair_ratio >= 20 ? u"at_least_20"_s : u"below_20"_s;
    thin.inputs.push_back({u"thin_hair_ratio"_s, {shortest(*input.thin_hair_ratio)}});
    thin.sets = {{u"bullets"_s, {thin_bullet}}};
  }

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

  TraceStep advice{u"advice"_s, advised ? u"from_rules"_s : u"default"_s, {}, {{u"bullets"_s, result.bullets}}};

  trace.steps = {std::move(scarring), std::move(matching), std::move(activity), std::move(thin),
                 std::move(warnings), std::move(risk),     std::move(advice)};
  return result;
}

}  // namespace

Assessment assess_detection(const QString& disease_type, const SignValues& vals, std::optional<double> thin_hair_ratio,
                            const QString& pull_test, bool follicular_opening_lost) {
  return assess_with_signs(DERMOSCOPY_SIGNS, {disease_type, vals, thin_hair_ratio, pull_test, follicular_opening_lost});
}

Assessment assess_detection(const AssessmentInput& input) { return assess_with_signs(DERMOSCOPY_SIGNS, input); }

Assessment assess_with_signs(const Signs& dictionary, const AssessmentInput& input) {
  return assess(PreparedSigns(dictionary),
                {input.disease_type, _sign_set(input.vals), input.thin_hair_ratio, input.pull_test,
                 input.follicular_opening_lost},
                &input.vals);
}

Assessment assess_opinion(const PreparedSigns& signs, const OpinionInput& input) {
  return assess(signs, input, nullptr);
}

}  // namespace dermoscopy
