/*
 * Turns the text and ticks of a detection form into column values and JSON, and turns stored rows
 * back into risk words, display text and chart data. A form passes through read_entry and
 * build_sign_record, is gathered by the caller in a Detection, and reaches the table through
 * form_columns and add_detection. The two detections queries leave out rows whose voided_at is
 * set. Nothing is kept between calls except the compiled number pattern; other state lives in the
 * database.
 */
#include "core/detection/detection_logic.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "core/reference/reference_tables.h"

namespace detection {

std::optional<double> parse_decimal(const QString& text) {
  // The pattern sets the grammar, because from_chars alone would also take "inf" and "nan". "5."
  // and ".5" pass; "." and "1e" do not.
  static const QRegularExpression pattern(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
  const QString t = text.trimmed();
  if (!pattern.match(t).hasMatch()) return std::nullopt;
  std::string s = t.toStdString();
  // from_chars accepts a minus but not a leading plus. The pattern demands at least one digit, so
  // s[0] exists.
  if (s[0] == '+') s.erase(0, 1);
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // A well-formed text can still fail here: "1e999" matches the pattern but is out of range for a
  // double.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

EntryValue read_entry(const QString& text) {
  if (text.trimmed().isEmpty()) return {true, std::nullopt};
  const auto v = parse_decimal(text);
  if (!v) return {false, std::nullopt};
  return {true, v};
}

SignRecord build_sign_record(const std::vector<SignTick>& boxes, const QString& cap_morph, const QString& cap_arr) {
  SignRecord rec = SignRecord::object();
  // The ordered JSON type keeps members in insertion order, which makes box order the order of the
  // stored text. A repeated key overwrites its earlier value in place.
  for (const SignTick& b : boxes) rec[b.key.toStdString()] = b.ticked ? 1 : 0;
  rec["cap_morph"] = cap_morph.toStdString();
  rec["cap_arr"] = cap_arr.toStdString();
  return rec;
}

QString to_json_text(const SignRecord& record) {
  // Iterative, so that no nesting depth can exhaust the stack.
  constexpr auto replace = SignRecord::error_handler_t::replace;
  // One container that has been opened but not yet closed. The iterators point into the caller's
  // record, so nothing is copied and the record must stay unchanged while it is written.
  struct Open {
    SignRecord::const_iterator next, end;
    bool object;
    bool first = true;
  };
  std::string out;
  std::vector<Open> stack;
  const auto write = [&](const SignRecord& v) {
    if (v.is_object() || v.is_array()) {
      out += v.is_object() ? '{' : '[';
      stack.push_back({v.cbegin(), v.cend(), v.is_object()});
    } else {
      // Scalars in nlohmann's own form; ensure_ascii off keeps Chinese as is.
      out += v.dump(-1, ' ', false, replace);
    }
  };
  // A scalar at the top leaves the stack empty and skips the loop. For {"a":[1,2]} the loop
  // produces {"a": [1, 2]}.
  write(record);
  while (!stack.empty()) {
    Open& top = stack.back();
    // An empty container ends here on its first turn, giving {} or [] with no separator.
    if (top.next == top.end) {
      out += top.object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!top.first) out += ", ";
    top.first = false;
    // The iterator must advance before write runs, since a push_back there may move the stack and
    // leave `top` dangling.
    const auto element = top.next++;
    if (top.object) {
      // Wrapping the key in a JSON value lets dump add the quotes and escapes. Invalid UTF-8 is
      // replaced instead of throwing.
      out += SignRecord(element.key()).dump(-1, ' ', false, replace);
      out += ": ";
    }
    write(*element);  // may grow the stack: `top` is not used after this
  }
  return QString::fromStdString(out);
}

bool member_is_true(const SignRecord& record, const QString& key) {
  if (!record.is_object()) return false;
  const auto it = record.find(key.toStdString());
  if (it == record.end()) return false;
  const auto& v = *it;
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<long long>() != 0;
  if (v.is_number_unsigned()) return v.get<unsigned long long>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0.0;
  // Only emptiness counts for a text, so a stored "0" is true while the number 0 is false.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

QString member_text(const SignRecord& record, const QString& key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key.toStdString());
  if (it == record.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

QString measurement_risk(double atrophy, double inflammation, double vellus_ratio) {
  // The tests run from the highest level down and the first match wins, so their order matters.
  // The limits are inclusive: atrophy 35 with inflammation 3 is 高 through inflammation, and
  // atrophy 35 with inflammation 1 is 中. The vellus ratio can raise the result to 中 at most.
  if (atrophy >= 50 || inflammation >= 3) return QStringLiteral("高");
  if (atrophy >= 30 || inflammation >= 2 || vellus_ratio >= 60) return QStringLiteral("中");
  if (atrophy >= 15 || inflammation >= 1) return QStringLiteral("低");
  return QStringLiteral("无");
}

ChartSeries build_chart_series(const store::Records& rows, const std::vector<ChartMetric>& metrics) {
  ChartSeries out;
  for (const store::Record& r : rows) out.x.append(r.text(QStringLiteral("visit_date")));
  // Without rows every measure would pass as complete and yield an empty series.
  if (rows.empty()) return out;
  for (const ChartMetric& m : metrics) {
    std::vector<double> values;
    values.reserve(rows.size());
    bool complete = true;
    for (const store::Record& r : rows) {
      const auto v = r.real(m.key);
      if (!v) {
        // One gap drops the whole measure: 10, none, 12 gives no series. Each series that is kept
        // therefore has exactly one value per x label.
        complete = false;
        break;
      }
      values.push_back(*v);
    }
    if (complete) out.series.emplace_back(m.label, std::move(values));
  }
  return out;
}

QString combined_risk(const QString& measurement, const QString& assessment) {
  return dermoscopy::_max_risk(measurement, assessment);
}

namespace {

QStringList head_lines(const dermoscopy::Assessment& a, bool with_matched) {
  QStringList lines;
  lines << QStringLiteral("分类判断：") + a.classification;
  lines << QStringLiteral("疾病活动性：") + a.activity;
  // Matched signs belong to the suggestion, so without a suggested disease they are left out even
  // when `with_matched` is set.
  if (!a.suggested_disease.isEmpty()) {
    lines << QStringLiteral("皮肤镜最匹配病种：") + a.suggested_disease + QStringLiteral("（吻合度 ") +
                 QString::number(dermoscopy::score_percent(a.suggested_score)) + QStringLiteral("%）");
    if (with_matched && !a.matched_present.isEmpty())
      lines << QStringLiteral("  相符征象：") + a.matched_present.join(QStringLiteral("、"));
  }
  for (const QString& b : a.bullets) lines << QStringLiteral("• ") + b;
  if (!a.warnings.isEmpty()) {
    lines << QStringLiteral("⚠ 警示：");
    for (const QString& w : a.warnings) lines << QStringLiteral("  - ") + w;
  }
  return lines;
}

}  // namespace

QString saved_assessment_text(const dermoscopy::Assessment& a) {
  QStringList lines = head_lines(a, true);
  lines << QStringLiteral("风险等级：") + a.risk;
  return lines.join(QLatin1Char('\n'));
}

QString form_assessment_text(const dermoscopy::Assessment& a, const QString& combined) {
  QStringList lines = head_lines(a, false);
  // The risk shown is the one passed in; a.risk is not read here, so the caller has to combine the
  // risks first.
  lines << QStringLiteral("综合风险等级：") + combined;
  return lines.join(QLatin1Char('\n'));
}

std::optional<store::Record> latest_detection(qint64 patient_id) {
  // Undated rows rank behind every dated one, and the id decides between rows of one date. A row
  // entered later for an earlier visit does not become the latest.
  const store::Records rows =
      store::query(QStringLiteral("SELECT * FROM detections WHERE patient_id=? AND voided_at IS NULL ORDER BY "
                                  "visit_date DESC NULLS LAST, id DESC LIMIT 1"),
                   {patient_id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

store::Records detections_in_order(qint64 patient_id) {
  // This is the exact reverse of the order in latest_detection, null placement included, so the
  // last row here is the one that function picks. Change both together.
  return store::query(QStringLiteral("SELECT * FROM detections WHERE patient_id=? AND voided_at IS NULL ORDER BY "
                                     "visit_date ASC NULLS FIRST, id ASC"),
                      {patient_id});
}

QString latest_disease(qint64 patient_id) {
  const store::Records rows = store::query(
      QStringLiteral("SELECT disease_type FROM diagnosis WHERE patient_id=? ORDER BY id DESC LIMIT 1"), {patient_id});
  return rows.empty() ? QString() : rows.front().text(QStringLiteral("disease_type"));
}

QVariantMap form_columns(const Detection& d) {
  const auto opt = [](const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); };
  const auto text_or_null = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); };
  QVariantMap out;
  // Measures are matched to columns by position alone, so d.metrics must follow the order of the
  // table. A shorter vector leaves the remaining columns null, and surplus values are ignored.
  for (size_t i = 0; i < reference::DETECTION_METRICS.size(); ++i)
    out.insert(reference::DETECTION_METRICS[i].key, i < d.metrics.size() ? opt(d.metrics[i]) : QVariant());
  out.insert(QStringLiteral("grade"), d.grade);
  out.insert(QStringLiteral("risk"), d.risk);
  out.insert(QStringLiteral("report_note"), d.report_note);
  out.insert(QStringLiteral("thin_hair_ratio"), opt(d.thin_hair_ratio));
  out.insert(QStringLiteral("follicular_opening_lost"), d.follicular_opening_lost ? 1 : 0);
  out.insert(QStringLiteral("pull_test"), d.pull_test);
  out.insert(QStringLiteral("signs_json"), d.signs_json);
  out.insert(QStringLiteral("assessment_json"), text_or_null(d.assessment_json));
  out.insert(QStringLiteral("assessment_rules_version"),
             d.assessment_rules_version ? QVariant(*d.assessment_rules_version) : QVariant());
  out.insert(QStringLiteral("assessment_dictionary_sha256"), text_or_null(d.assessment_dictionary_sha256));
  return out;
}

void add_detection(qint64 patient_id, const Detection& d) {
  QStringList columns{QStringLiteral("patient_id"), QStringLiteral("visit_date"), QStringLiteral("doctor_id")};
  store::Params params{patient_id, d.visit_date, d.doctor_id ? QVariant(*d.doctor_id) : QVariant()};
  // Column names come from the fixed measure table and the form's own
  // columns, never from input.
  const QVariantMap form = form_columns(d);
  // Names and values are appended in step, which keeps each value under its own column.
  // form_columns must not return patient_id, visit_date or doctor_id, or the INSERT would name a
  // column twice.
  for (auto it = form.begin(); it != form.end(); ++it) {
    columns << it.key();
    params << it.value();
  }
  QStringList marks;
  for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
  // Only column names and question marks enter the SQL text; the values are bound.
  store::execute(QStringLiteral("INSERT INTO detections (%1) VALUES (%2)")
                     .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                 params);
}

}  // namespace detection
