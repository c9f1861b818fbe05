#pragma once
#include <QString>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

// The follow-up tables and the text form in which a completed follow-up form
// is kept in `followups.form_data`. No display: the follow-up panel writes
// the form, the patient portal reads it back.
namespace followup_form {

// Tier name → the cycles (days) suggested for it, in the order offered. The
// suggestions do not restrict the cycle drop-down, which offers every cycle.
extern const std::vector<std::pair<QString, std::vector<int>>> FOLLOWUP_TIERS;

// The cycles (days) the cycle drop-down offers, in this order.
extern const std::vector<int> FOLLOWUP_CYCLES;

// The standard form's fields as (key, label), in the order shown and stored.
extern const std::vector<std::pair<QString, QString>> FOLLOWUP_FORM_FIELDS;

// The form literal of (key, value) entries: "{'k': 'v', 'k2': \"it's\"}".
// Each text is quoted with single quotes, or with double quotes when it holds
// a single quote and no double quote; inside, a backslash, tab, line feed,
// carriage return, the other characters below U+0020, U+007F and every
// character above U+007F that is not printable (categories Cc, Cf, Cs, Co,
// Cn, Zl, Zp, Zs) are escaped (\\ \t \n \r \xhh \uhhhh \Uhhhhhhhh); a single
// quote inside a single-quoted text is written \'. A surrogate pair is one
// character.
QString form_literal(const std::vector<std::pair<QString, QString>>& entries);

// The longest form data read, in UTF-8. What the program writes stays far
// below it (a diary note of 10,000 characters is at most 60 KiB even with
// every character escaped); a longer text is damage, and reading it would
// hold the windows that show the diary.
inline constexpr qsizetype MAX_FORM_BYTES = 64 * 1024;

// Reads a follow-up's form data: a JSON object as it is (any other JSON value
// gives the empty object), otherwise a form literal as written above (blanks
// allowed between its tokens, escapes undone) as an object of texts;
// anything else, the empty text and a text longer than MAX_FORM_BYTES give
// the empty object. Time linear in the text's length; never throws.
nlohmann::ordered_json parse_form(const QString& text);

}  // namespace followup_form
