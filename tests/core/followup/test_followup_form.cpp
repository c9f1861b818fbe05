// The follow-up form literal: what the writer makes of every kind of
// character, and what the reader makes of literals, JSON and junk.
#include <gtest/gtest.h>

#include "core/followup/followup_form.h"
#include "support/qt_printers.h"

using followup_form::form_literal;
using followup_form::parse_form;
using json = nlohmann::ordered_json;

namespace {

// One text and the exact form the writer must give it, quotes included.
struct LiteralCase {
  const char* what;
  QString value;
  QString quoted;  // the value as it stands in the literal
};

// Builds a form with a single field, so a failure concerns the value and not its neighbours.
std::vector<std::pair<QString, QString>> one(const QString& value) { return {{QStringLiteral("scalp_status"), value}}; }

// The length 1 is needed because a lone code point has no terminator. A code above U+FFFF becomes
// two QChars.
QString from_ucs4(char32_t code) { return QString::fromUcs4(&code, 1); }

}  // namespace

TEST(FormLiteral, EveryFieldEmptyKeepsEveryKeyInOrder) {
  std::vector<std::pair<QString, QString>> entries;
  for (const auto& [key, label] : followup_form::FOLLOWUP_FORM_FIELDS) entries.emplace_back(key, QString());
  const QString literal = form_literal(entries);
  EXPECT_EQ(literal, QStringLiteral("{'symptom_selfcheck': '', 'scalp_status': '', 'med_adherence': '', "
                                    "'adverse_event': '', 'lifestyle': ''}"));
  const json read = parse_form(literal);
  // An ASSERT, because the loop below advances the iterator once per field and must not run past
  // the end.
  ASSERT_EQ(read.size(), 5u);
  auto it = read.begin();
  for (const auto& [key, label] : followup_form::FOLLOWUP_FORM_FIELDS) {
    EXPECT_EQ(it.key(), key.toStdString());
    EXPECT_EQ(*it++, "");
  }
}

TEST(FormLiteral, EachCharacterKindIsWrittenExactlyAndReadsBack) {
  const std::vector<LiteralCase> cases{
      {"plain Chinese and blanks", QStringLiteral("头皮出油 较前减轻"), QStringLiteral("'头皮出油 较前减轻'")},
      {"line feed", QStringLiteral("早\n晚"), QStringLiteral("'早\\n晚'")},
      {"tab", QStringLiteral("a\tb"), QStringLiteral("'a\\tb'")},
      {"carriage return", QStringLiteral("a\r\nb"), QStringLiteral("'a\\r\\nb'")},
      {"backslash", QStringLiteral("C:\\x"), QStringLiteral("'C:\\\\x'")},
      {"single quote alone", QStringLiteral("it's"), QStringLiteral("\"it's\"")},
      {"double quote alone", QStringLiteral("say \"hi\""), QStringLiteral("'say \"hi\"'")},
      {"both quotes", QStringLiteral("it's \"x\""), QStringLiteral("'it\\'s \"x\"'")},
      {"ideographic space", QStringLiteral("a\u3000b"), QStringLiteral("'a\\u3000b'")},
      {"no-break space", QStringLiteral("a\u00a0b"), QStringLiteral("'a\\xa0b'")},
      {"zero-width space", QStringLiteral("a\u200bb"), QStringLiteral("'a\\u200bb'")},
      {"line separator", QStringLiteral("a\u2028b"), QStringLiteral("'a\\u2028b'")},
      {"emoji, a surrogate pair", QStringLiteral("好😀"), QStringLiteral("'好😀'")},
      {"private use", QStringLiteral("\ue000"), QStringLiteral("'\\ue000'")},
      {"control character", QStringLiteral("a\x01z"), QStringLiteral("'a\\x01z'")},
      {"delete", QStringLiteral("a\x7fz"), QStringLiteral("'a\\x7fz'")},
      {"C1 control", QStringLiteral("a\u0085z"), QStringLiteral("'a\\x85z'")},
      {"format character above U+FFFF", from_ucs4(0xE0001), QStringLiteral("'\\U000e0001'")},
      {"byte-order mark inside a text", QStringLiteral("a\ufeffb"), QStringLiteral("'a\\ufeffb'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString literal = form_literal(one(c.value));
    EXPECT_EQ(literal, QStringLiteral("{'scalp_status': ") + c.quoted + QLatin1Char('}'));
    // Reading the literal back must restore the original text, so writer and reader are held to
    // the same escapes.
    EXPECT_EQ(parse_form(literal), (json{{"scalp_status", c.value.toStdString()}}));
  }
}

// Text that is not acceptable as a whole gives an empty object, not the part read so far and not
// an exception.
TEST(FormReader, ReadsJsonLiteralsAndJunkWithoutFailing) {
  const QString big(1 << 20, QLatin1Char('['));
  const QString big_open = QStringLiteral("{'a': '") + QString(1 << 20, QLatin1Char('x'));
  // U+75F4 takes three bytes in UTF-8, so this text is over 3 million bytes long.
  const QString big_value = QStringLiteral("{'a': '") + QString(1 << 20, QChar(0x75F4)) + QStringLiteral("'}");
  // Texts of exactly the longest length read, and one byte more.
  const auto json_of_bytes = [](qsizetype bytes) {
    // The characters around the value take 12 bytes, 10 before it and 2 after it, so the result is
    // exactly the requested length.
    return QStringLiteral("{\"note\": \"") + QString(bytes - 12, QLatin1Char('n')) + QStringLiteral("\"}");
  };
  const auto literal_of_chars = [](qsizetype n) {  // 9 + 3n bytes in UTF-8
    return QStringLiteral("{'n': '") + QString(n, QChar(0x75F4)) + QStringLiteral("'}");
  };
  const qsizetype limit = followup_form::MAX_FORM_BYTES;
  // Confirms that arithmetic before the boundary cases rely on it.
  ASSERT_EQ(json_of_bytes(limit).toUtf8().size(), limit);
  // The limit counts UTF-8 bytes, not characters. (limit - 9) / 3 rounds down, so 9 + 3n stays
  // within the limit, while limit / 3 + 1 characters come to at least limit + 10 bytes. Two more
  // rules are fixed here for literals: an unknown escape such as \q keeps its backslash, and a
  // repeated key keeps its first place with its last value, so a, b, a gives a = 3, then b = 2.
  const struct {
    const char* what;
    QString text;
    json expected;
  } cases[] = {
      {"empty text", QString(), json::object()},
      {"JSON object kept as it is", QStringLiteral(R"({"scores": {"itch": 3}, "note": "好"})"),
       json{{"scores", {{"itch", 3}}}, {"note", "好"}}},
      {"JSON array", QStringLiteral("[1, 2]"), json::object()},
      {"JSON text", QStringLiteral("\"{'a': 'b'}\""), json::object()},
      {"JSON number", QStringLiteral("42"), json::object()},
      {"garbage", QStringLiteral("随访正常"), json::object()},
      {"unterminated literal", QStringLiteral("{'a': 'b"), json::object()},
      {"literal without closing brace", QStringLiteral("{'a': 'b'"), json::object()},
      {"text after the literal", QStringLiteral("{'a': 'b'} x"), json::object()},
      {"value that is not a text", QStringLiteral("{'a': 1}"), json::object()},
      {"raw line break inside a text", QStringLiteral("{'a': 'b\nc'}"), json::object()},
      {"short hex escape", QStringLiteral("{'a': '\\x4'}"), json::object()},
      {"escape beyond Unicode", QStringLiteral("{'a': '\\U00110000'}"), json::object()},
      {"extra blanks between tokens", QStringLiteral(" \n{ 'a' :\t'b' ,\n  \"c\":'d'  }\n"),
       json{{"a", "b"}, {"c", "d"}}},
      {"empty literal", QStringLiteral("{}"), json::object()},
      {"repeated key keeps its place, takes the last value", QStringLiteral("{'a': '1', 'b': '2', 'a': '3'}"),
       json{{"a", "3"}, {"b", "2"}}},
      {"upper-case hex and an unknown escape", QStringLiteral("{'a': '\\xA0\\q'}"), json{{"a", "\u00a0\\q"}}},
      {"1 MB of brackets", big, json::object()},
      {"1 MB unterminated literal", big_open, json::object()},
      {"1 MB value", big_value, json::object()},
      {"JSON at the longest length read", json_of_bytes(limit), json{{"note", std::string(size_t(limit - 12), 'n')}}},
      {"JSON one byte longer", json_of_bytes(limit + 1), json::object()},
      {"literal within the longest length read", literal_of_chars((limit - 9) / 3),
       json{{"n", QString((limit - 9) / 3, QChar(0x75F4)).toStdString()}}},
      {"literal short in characters but too long in UTF-8", literal_of_chars(limit / 3 + 1), json::object()},
      {"JSON repeated keys, nested, keep their places and take the last values",
       QStringLiteral(R"({"a": 1, "s": {"x": 1, "y": [1, {"k": 1, "k": 2}], "x": 3}, "a": [true, null]})"),
       json{{"a", {true, nullptr}}, {"s", {{"x", 3}, {"y", {1, {{"k", 2}}}}}}}},
      {"JSON with text after it", QStringLiteral(R"({"a": 1} {"b": 2})"), json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json read;
    // An ASSERT, so that an exception ends the test here and an unset result is not compared.
    ASSERT_NO_THROW(read = parse_form(c.text));
    // ordered_json keeps its keys in order and compares them in that order, so a key in the wrong
    // place fails as well.
    EXPECT_EQ(read, c.expected);
  }
}
