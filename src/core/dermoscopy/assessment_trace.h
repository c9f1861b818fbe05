#pragma once
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

#include "core/dermoscopy/assessment.h"

// An assessment with its trace as a JSON record (what the doctor saw, kept
// with a detection) and as sentences a doctor reads.
namespace dermoscopy {

// The eight fields in their order, then "trace": {"diagnosis", "steps":
// [{"step", "rule", "inputs": {name: [values]}, "sets": {...}}], "profiles":
// [{"disease", "category", "matched_keys", "matched", "missing",
// "characteristic", "raw"}]}.
nlohmann::ordered_json assessment_to_json(const Assessment& a);

// Reads a record written by assessment_to_json. None when it is not an
// object holding the eight fields with values of their kinds; a missing or
// damaged trace reads as an empty one.
std::optional<Assessment> assessment_from_json(const nlohmann::ordered_json& record);

// The trace as readable Chinese sentences, one a line, in the order of the
// steps; the matching step gives one line per profile that scored, the best
// first, e.g. "匹配度：斑秃 4/5（黄点征、黑点征、感叹号发、断发；缺：短毳毛(<10mm)），
// 得分 5.5（相符 4 + 特征征象 3×0.5）". An assessment without a trace gives
// no lines.
QStringList trace_sentences(const Assessment& a);

// What set the risk level, in a few words: "毛囊开口消失（高）",
// "斑秃活动期（中）", "细发比例 ≥ 20%（中）" or "无规则提高风险（无）".
// Empty for an assessment without a trace.
QString risk_reason(const Assessment& a);

}  // namespace dermoscopy
