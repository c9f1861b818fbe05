/*
 * Converts an assessment to a JSON record and back, and renders its trace as Chinese sentences.
 * Writing builds the lists with strings and facts; reading goes through string_list and the member
 * helpers, strict for the opinion itself and lenient for the trace. The sentence functions each
 * take one trace step, choose a wording by its rule and pick values by fact name, so step, rule
 * and fact names must match on the producing side and here. Sign and disease names come from the
 * trace rather than today's dictionary, so an old record still reads as it did when it was made.
 */
#include "core/dermoscopy/assessment_trace.h"

#include <algorithm>
#include <charconv>

namespace dermoscopy {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Starts from an explicit array so that an empty list is written as [] and not null. string_list
// refuses null, so a record with no warnings could otherwise not be read back.
Json strings(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// Facts become members of one object, so a name used twice in a step would keep only the last
// values. The ordered JSON type preserves the order of the facts, which risk_sentence relies on
// when it lists the other rules.
Json facts(const std::vector<TraceFact>& list) {
  Json out = Json::object();
  for (const TraceFact& f : list) out[f.name.toStdString()] = strings(f.values);
  return out;
}

// The value must already be known to be a string: get throws on any other kind, so callers test
// is_string first.
QString text_of(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

// A JSON array of texts as a list; none when it is anything else.
std::optional<QStringList> string_list(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  QStringList out;
  for (const Json& e : j) {
    // One element of another kind rejects the whole list instead of being dropped: ["a", 1] gives
    // none, while [] gives an empty list.
    if (!e.is_string()) return std::nullopt;
    out.append(text_of(e));
  }
  return out;
}

// A fact whose value is not a list of texts is left out and the others are kept; a null or other
// non-object gives no facts.
std::vector<TraceFact> facts_from(const Json& j) {
  std::vector<TraceFact> out;
  if (!j.is_object()) return out;
  for (const auto& [name, values] : j.items())
    if (const auto list = string_list(values)) out.push_back({QString::fromStdString(name), *list});
  return out;
}

// A missing member and one of the wrong kind both read as empty text, so a damaged trace cannot
// make the reading throw here.
QString member_text(const Json& j, const char* name) {
  const auto it = j.find(name);
  return it != j.end() && it->is_string() ? text_of(*it) : QString();
}

QStringList member_list(const Json& j, const char* name) {
  const auto it = j.find(name);
  return it != j.end() ? string_list(*it).value_or(QStringList()) : QStringList();
}

// Keeps whatever is readable: a step or profile that is not an object is skipped, and a damaged
// member falls back to its empty value without losing its neighbours.
AssessmentTrace trace_from(const Json& j) {
  AssessmentTrace t;
  if (!j.is_object()) return t;
  t.diagnosis = member_text(j, "diagnosis");
  if (const auto it = j.find("steps"); it != j.end() && it->is_array())
    for (const Json& s : *it) {
      if (!s.is_object()) continue;
      // value() throws on a non-object, hence the test before it. A missing member yields null,
      // which facts_from turns into an empty list.
      t.steps.push_back({member_text(s, "step"), member_text(s, "rule"), facts_from(s.value("inputs", Json())),
                         facts_from(s.value("sets", Json()))});
    }
  if (const auto it = j.find("profiles"); it != j.end() && it->is_array())
    for (const Json& p : *it) {
      if (!p.is_object()) continue;
      // The initialisers follow the declaration order of ProfileMatch. The two closing zeros are
      // characteristic and raw, which stay zero unless the record holds numbers for them.
      ProfileMatch m{member_text(p, "disease"),
                     member_text(p, "category"),
                     member_list(p, "matched_keys"),
                     member_list(p, "matched"),
                     member_list(p, "missing"),
                     0,
                     0};
      if (const auto c = p.find("characteristic"); c != p.end() && c->is_number_integer())
        m.characteristic = c->get<int>();
      if (const auto r = p.find("raw"); r != p.end() && r->is_number()) m.raw = r->get<double>();
      t.profiles.push_back(std::move(m));
    }
  return t;
}

QString number(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, end.ec == std::errc() ? end.ptr - buffer : 0);
}

QString joined(const QStringList& list) { return list.join(u"、"_s); }

// value(0) gives an empty text for an empty list, so a fact that the step lacks reads as empty
// instead of being an out-of-range access.
QString first(const QStringList& list) { return list.value(0); }

bool is_true(const TraceStep* s, const QString& name) { return s && first(s->input(name)) == u"true"_s; }

QString percent(double ratio) { return QString::number(score_percent(ratio)) + u"%"_s; }

// Best first: higher score, then the larger share of signs, then profile order.
std::vector<const ProfileMatch*> ranked(const std::vector<ProfileMatch>& profiles) {
  // The result points into `profiles`, so it is valid only while that vector lives unchanged.
  std::vector<const ProfileMatch*> out;
  for (const ProfileMatch& m : profiles) out.push_back(&m);
  const auto share = [](const ProfileMatch* m) {
    return m->reference_size() ? static_cast<double>(m->matched.size()) / static_cast<double>(m->reference_size())
                               : 0.0;
  };
  // The sort must be stable, since a full tie is settled by the incoming profile order. With only
  // short_vellus ticked and all profile signs in the dictionary, 休止期脱发 (1.5) comes first, then
  // 术后脱发 (1, share 1/1), then 斑秃 (1, share 1/5).
  std::stable_sort(out.begin(), out.end(), [&](const ProfileMatch* a, const ProfileMatch* b) {
    if (a->raw != b->raw) return a->raw > b->raw;
    return share(a) > share(b);
  });
  return out;
}

QString scarring_sentence(const TraceStep& s) {
  const QString classification = first(s.set(u"classification"_s));
  const QString disease = first(s.input(u"suggested_disease"_s));
  if (s.rule == u"opening_lost"_s) {
    const bool flag = is_true(&s, u"opening_lost_flag"_s);
    const bool sign = is_true(&s, u"opening_lost_sign"_s);
    // The last branch names the sign without testing it, because the rule "opening_lost" means
    // that the flag, the sign or both were present.
    const QString why = flag && sign ? u"表单标记毛囊开口消失，且勾选了毛囊开口消失征象"_s
                        : flag       ? u"表单标记毛囊开口消失"_s
                                     : u"勾选了毛囊开口消失征象"_s;
    return u"分类判断：%1 → %2"_s.arg(why, classification);
  }
  if (s.rule == u"profile"_s)
    return u"分类判断：未见毛囊开口消失；最匹配病种「%1」属瘢痕性 → %2"_s.arg(disease, classification);
  const QString profile =
      disease.isEmpty() ? u"无匹配病种"_s : u"最匹配病种「%1」属%2"_s.arg(disease, first(s.input(u"category"_s)));
  return u"分类判断：未见毛囊开口消失，%1 → %2"_s.arg(profile, classification);
}

// Draws on two sources: ticked signs, ties and the winner come from the step, while the profile
// lines and the percentage come from the assessment as a whole.
QStringList matching_sentences(const Assessment& a, const TraceStep& s) {
  QStringList lines;
  const QStringList ticked = s.input(u"ticked"_s);
  QString line = u"勾选征象："_s + (ticked.isEmpty() ? u"无"_s : joined(ticked));
  const QStringList unknown = s.input(u"ticked_not_in_dictionary"_s);
  if (!unknown.isEmpty()) line += u"（另有已不在字典中的征象：%1，不参与匹配）"_s.arg(joined(unknown));
  lines << line;
  for (const ProfileMatch* m : ranked(a.trace.profiles)) {
    QString inner = joined(m->matched);
    if (!m->missing.isEmpty()) inner += u"；缺："_s + joined(m->missing);
    QString score = u"得分 %1（相符 %2"_s.arg(number(m->raw)).arg(m->matched.size());
    if (m->characteristic > 0) score += u" + 特征征象 %1×0.5"_s.arg(m->characteristic);
    score += u"）"_s;
    // The first three calls use up %1 to %3. The last fills %4 and %5 in a single pass, so a
    // percent marker inside a sign name in `inner` is not replaced by the score.
    lines << u"匹配度：%1 %2/%3（%4），%5"_s.arg(m->disease)
                 .arg(m->matched.size())
                 .arg(m->reference_size())
                 .arg(inner, score);
  }
  const QString disease = first(s.set(u"suggested_disease"_s));
  const QString tied = joined(s.input(u"tied_with"_s));
  const QString shown = percent(a.suggested_score);
  if (s.rule == u"no_match"_s)
    lines << u"最匹配病种：无（勾选征象不属于任何病种的特征谱）"_s;
  else if (s.rule == u"higher_ratio"_s)
    lines << u"最匹配病种：%1（与%2同分，吻合度更高：%3）"_s.arg(disease, tied, shown);
  else if (s.rule == u"earlier_profile"_s)
    lines << u"最匹配病种：%1（与%2得分、吻合度均相同，取共识中靠前的病种；吻合度 %3）"_s.arg(disease, tied, shown);
  else
    lines << u"最匹配病种：%1（得分最高，吻合度 %2）"_s.arg(disease, shown);
  return lines;
}

QString activity_sentence(const TraceStep& s) {
  const QString activity = first(s.set(u"activity"_s));
  if (s.rule == u"not_applicable"_s) return u"斑秃活动性：诊断与最匹配病种均不是斑秃，不作判定（%1）"_s.arg(activity);
  const QString diagnosis = first(s.input(u"diagnosis"_s));
  // The diagnosis is named first when both it and the suggestion are 斑秃. Otherwise the suggestion
  // must be, or the rule would have been "not_applicable".
  const QString why = diagnosis == u"斑秃"_s ? u"诊断为斑秃"_s : u"最匹配病种为斑秃"_s;
  const QStringList signs = s.input(u"activity_signs"_s);
  QString line = u"斑秃活动性：%1；活动性征象：%2；拉发试验：%3 → %4"_s.arg(
      why, signs.isEmpty() ? u"无"_s : joined(signs), first(s.input(u"pull_test"_s)), activity);
  if (s.rule == u"active"_s) line += u"，风险至少为中"_s;
  return line;
}

// In "%1%" the second percent sign is literal. A ratio of exactly 20 belongs to "at_least_20" and
// reads "20% ≥ 20%".
QString thin_sentence(const TraceStep& s) {
  const QString ratio = first(s.input(u"thin_hair_ratio"_s));
  if (s.rule == u"at_least_20"_s)
    return u"细发比例：%1% ≥ 20% → 支持雄激素性脱发（非瘢痕性），风险至少为中"_s.arg(ratio);
  if (s.rule == u"below_20"_s) return u"细发比例：%1% < 20% → 倾向急性/休止期脱发（与 AGA 鉴别）"_s.arg(ratio);
  return u"细发比例：未测量，不参与判断"_s;
}

// The combined rule passes both tests below, so it gives two reasons joined by "；".
QString warnings_sentence(const TraceStep& s) {
  QStringList why;
  if (s.rule == u"opening_lost"_s || s.rule == u"opening_lost_and_mismatch"_s) why << u"毛囊开口消失"_s;
  if (s.rule == u"mismatch"_s || s.rule == u"opening_lost_and_mismatch"_s)
    why << u"当前诊断「%1」与最匹配病种「%2」不一致"_s.arg(first(s.input(u"diagnosis"_s)),
                                                           first(s.input(u"suggested_disease"_s)));
  return u"警示："_s + (why.isEmpty() ? u"无"_s : why.join(u"；"_s));
}

// Used for the rule of the risk step and also for the names of its inputs, which are themselves
// rule names. "none" and any unknown name give the closing text.
QString rule_name(const QString& rule) {
  if (rule == u"opening_lost"_s) return u"毛囊开口消失"_s;
  if (rule == u"activity"_s) return u"斑秃活动期"_s;
  if (rule == u"thin_hair"_s) return u"细发比例 ≥ 20%"_s;
  return u"无规则提高风险"_s;
}

QString risk_sentence(const TraceStep& s) {
  const QString risk = first(s.set(u"risk"_s));
  if (s.rule == u"none"_s) return u"风险等级：%1（没有规则提高风险）"_s.arg(risk);
  QString line = u"风险等级：%1，由%2设定"_s.arg(risk, rule_name(s.rule));
  // Lists the inputs other than the rule that set the level. With rule "opening_lost" at 高 and a
  // second input "activity" holding 中, the line ends in "（另有：斑秃活动期 → 中）".
  QStringList others;
  for (const TraceFact& f : s.inputs)
    if (f.name != s.rule) others << u"%1 → %2"_s.arg(rule_name(f.name), first(f.values));
  if (!others.isEmpty()) line += u"（另有：%1）"_s.arg(others.join(u"；"_s));
  return line;
}

QString advice_sentence(const TraceStep& s) {
  if (s.rule == u"default"_s) return u"建议：未见明确指向性征象，给出默认建议"_s;
  return u"建议：%1 条，来自斑秃活动性与细发比例的规则"_s.arg(s.set(u"bullets"_s).size());
}

}  // namespace

// The arrays start as explicit empty ones, so an assessment without a trace still writes [] for
// steps and profiles.
Json assessment_to_json(const Assessment& a) {
  Json steps = Json::array();
  for (const TraceStep& s : a.trace.steps)
    steps.push_back(Json{{"step", s.step.toStdString()},
                         {"rule", s.rule.toStdString()},
                         {"inputs", facts(s.inputs)},
                         {"sets", facts(s.sets)}});
  Json profiles = Json::array();
  for (const ProfileMatch& m : a.trace.profiles)
    profiles.push_back(Json{{"disease", m.disease.toStdString()},
                            {"category", m.category.toStdString()},
                            {"matched_keys", strings(m.matched_keys)},
                            {"matched", strings(m.matched)},
                            {"missing", strings(m.missing)},
                            {"characteristic", m.characteristic},
                            {"raw", m.raw}});
  return Json{{"classification", a.classification.toStdString()},
              {"activity", a.activity.toStdString()},
              {"suggested_disease", a.suggested_disease.toStdString()},
              {"suggested_score", a.suggested_score},
              {"matched_present", strings(a.matched_present)},
              {"warnings", strings(a.warnings)},
              {"risk", a.risk.toStdString()},
              {"bullets", strings(a.bullets)},
              {"trace", Json{{"diagnosis", a.trace.diagnosis.toStdString()},
                             {"steps", std::move(steps)},
                             {"profiles", std::move(profiles)}}}};
}

// All or nothing for the opinion: the defaults in `a` never stand in for a missing field, because
// the first missing or wrong-kind one returns none and discards what was read.
std::optional<Assessment> assessment_from_json(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  Assessment a;
  // Each pair ties a JSON name to the member it fills, so the same check covers all the texts. A
  // new text field needs an entry here and in assessment_to_json.
  for (const auto& [name, field] : {std::pair{"classification", &a.classification}, std::pair{"activity", &a.activity},
                                    std::pair{"suggested_disease", &a.suggested_disease}, std::pair{"risk", &a.risk}}) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    *field = text_of(*it);
  }
  for (const auto& [name, field] : {std::pair{"matched_present", &a.matched_present},
                                    std::pair{"warnings", &a.warnings}, std::pair{"bullets", &a.bullets}}) {
    const auto it = record.find(name);
    const auto list = it == record.end() ? std::nullopt : string_list(*it);
    if (!list) return std::nullopt;
    *field = *list;
  }
  const auto score = record.find("suggested_score");
  if (score == record.end() || !score->is_number()) return std::nullopt;
  a.suggested_score = score->get<double>();
  // A missing trace becomes null here, which trace_from reads as an empty trace, so the opinion
  // survives without its reasons.
  a.trace = trace_from(record.value("trace", Json()));
  return a;
}

// Lines follow the stored order of the steps. A step with an unknown name adds nothing, and
// matching adds several lines at once.
QStringList trace_sentences(const Assessment& a) {
  QStringList lines;
  for (const TraceStep& s : a.trace.steps) {
    if (s.step == u"scarring"_s) lines << scarring_sentence(s);
    if (s.step == u"matching"_s) lines << matching_sentences(a, s);
    if (s.step == u"activity"_s) lines << activity_sentence(s);
    if (s.step == u"thin_hair"_s) lines << thin_sentence(s);
    if (s.step == u"warnings"_s) lines << warnings_sentence(s);
    if (s.step == u"risk"_s) lines << risk_sentence(s);
    if (s.step == u"advice"_s) lines << advice_sentence(s);
  }
  return lines;
}

// The level is taken from the risk step and not from a.risk, so the reason and the level shown
// belong together.
QString risk_reason(const Assessment& a) {
  const TraceStep* s = a.trace.find(u"risk"_s);
  if (!s) return {};
  return u"%1（%2）"_s.arg(rule_name(s->rule), first(s->set(u"risk"_s)));
}

}  // namespace dermoscopy
