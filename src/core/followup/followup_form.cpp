/*
 * Turns a follow-up form into a quoted text literal and reads such a text back. form_literal()
 * quotes each key and value through quoted(), while parse_form() tries JSON first and hands other
 * text to LiteralReader, which walks it once from left to right. Writer and reader must agree on
 * the escapes and on their digit counts, so a change to one needs the same change in the other.
 * Failed reading ends in an empty object, not in an error.
 */
#include "core/followup/followup_form.h"

#include <QChar>
#include <QStringList>

#include <optional>
#include <unordered_map>

#include "core/util/json_reader.h"

namespace followup_form {

const std::vector<std::pair<QString, std::vector<int>>> FOLLOWUP_TIERS{
    {QStringLiteral("密集随访"), {7, 14}},
    {QStringLiteral("常规随访"), {30, 90}},
    {QStringLiteral("维持随访"), {180}},
};

// The same days as the tiers above, flattened, but kept separately: a day added to a tier does not
// appear here by itself.
const std::vector<int> FOLLOWUP_CYCLES{7, 14, 30, 90, 180};

// The keys are what stored forms hold, the labels are only shown. Renaming a key would cut the
// answers already saved under the old one off from their field; a label can change freely.
const std::vector<std::pair<QString, QString>> FOLLOWUP_FORM_FIELDS{
    {QStringLiteral("symptom_selfcheck"), QStringLiteral("症状自查（掉发/瘙痒/出油）")},
    {QStringLiteral("scalp_status"), QStringLiteral("头皮状态")},
    {QStringLiteral("med_adherence"), QStringLiteral("用药依从性")},
    {QStringLiteral("adverse_event"), QStringLiteral("不良反应")},
    {QStringLiteral("lifestyle"), QStringLiteral("生活习惯核查（作息/饮食）")},
};

namespace {

// Separator_Space includes the ordinary blank, yet quoted() writes that one as it is, because it
// accepts everything from U+0020 to U+007E before asking here. A no-break space does get here and
// is escaped as \xa0.
bool printable(char32_t code) {
  switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
      return false;
    default:
      return true;
  }
}

// Pads with zeros to a fixed width, since the reader takes exactly that many digits: the code 7
// with two digits becomes \x07. Without the padding, a following character such as "a" would be
// read as part of the number.
QString hex_escape(QChar kind, char32_t code, int digits) {
  return QLatin1Char('\\') + kind + QString::number(code, 16).rightJustified(digits, QLatin1Char('0'));
}

QString quoted(const QString& text) {
  const bool single = text.contains(QLatin1Char('\''));
  const char32_t quote = single && !text.contains(QLatin1Char('"')) ? U'"' : U'\'';
  QString out = QString::fromUcs4(&quote, 1);
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text[i].unicode();
    if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    // Only the quote chosen as delimiter is escaped; the other kind stands plainly inside the
    // text.
    if (code == quote || code == U'\\') {
      out += QLatin1Char('\\') + QString::fromUcs4(&code, 1);
    } else if (code == U'\t') {
      out += QLatin1String("\\t");
    } else if (code == U'\n') {
      out += QLatin1String("\\n");
    } else if (code == U'\r') {
      out += QLatin1String("\\r");
    } else if (code < 0x20 || code == 0x7f) {
      out += hex_escape(QLatin1Char('x'), code, 2);
    } else if (code < 0x7f || printable(code)) {
      out += QString::fromUcs4(&code, 1);
    } else if (code <= 0xff) {
      out += hex_escape(QLatin1Char('x'), code, 2);
    } else if (code <= 0xffff) {
      out += hex_escape(QLatin1Char('u'), code, 4);
    } else {
      out += hex_escape(QLatin1Char('U'), code, 8);
    }
  }
  return out + QString::fromUcs4(&quote, 1);
}

int hex_digit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// A reader of the form literal over the text's UTF-16 units.
class LiteralReader {
 public:
  // Keeps a reference, so the text must outlive the reader.
  explicit LiteralReader(const QString& text) : text_(text) {}

  std::optional<nlohmann::ordered_json> map() {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The members, appended past the ordered map's own search for the key,
    // with an index of their places.
    nlohmann::ordered_json::object_t::Container& members = *out.get_ptr<nlohmann::ordered_json::object_t*>();
    // Maps each key to its index in members, so a repeated key is found without searching the
    // earlier ones; that search would make reading quadratic in the number of keys.
    std::unordered_map<std::string, std::size_t> places;
    skip_blanks();
    if (!take(u'{')) return std::nullopt;
    skip_blanks();
    // "{}" is accepted as an empty form. After a comma another key must follow, so a trailing
    // comma refuses the whole text.
    if (!take(u'}')) {
      do {
        skip_blanks();
        const auto key = string();
        skip_blanks();
        if (!key || !take(u':')) return std::nullopt;
        skip_blanks();
        const auto value = string();
        if (!value) return std::nullopt;
        // A repeated key keeps its first place and takes the last value.
        std::string name = key->toStdString();
        // The index takes its own copy of the name, which leaves the original free to be moved
        // into members below.
        const auto [at, fresh] = places.try_emplace(name, members.size());
        if (fresh)
          members.emplace_back(std::move(name), value->toStdString());
        else
          members[at->second].second = value->toStdString();
        skip_blanks();
      } while (take(u','));
      if (!take(u'}')) return std::nullopt;
    }
    skip_blanks();
    // Text left over after the closing brace refuses the whole form, even though the members were
    // read.
    if (pos_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  bool take(char16_t c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skip_blanks() {
    while (pos_ < text_.size() && QStringView(u" \t\n\r\f").contains(text_[pos_])) ++pos_;
  }

  // `digits` hexadecimal digits as a code point, or none.
  std::optional<char32_t> hex(int digits) {
    char32_t code = 0;
    for (int i = 0; i < digits; ++i, ++pos_) {
      const int digit = pos_ < text_.size() ? hex_digit(text_[pos_]) : -1;
      if (digit < 0) return std::nullopt;
      // Eight digits fill the 32 bits exactly, so the sum cannot overflow before the range test
      // below.
      code = code * 16 + static_cast<char32_t>(digit);
    }
    if (code > 0x10ffff) return std::nullopt;
    return code;
  }

  // One quoted text with its escapes undone, or none.
  std::optional<QString> string() {
    if (pos_ >= text_.size()) return std::nullopt;
    const QChar quote = text_[pos_];
    if (quote != u'\'' && quote != u'"') return std::nullopt;
    ++pos_;
    QString out;
    while (pos_ < text_.size()) {
      const QChar c = text_[pos_++];
      if (c == quote) return out;
      // The writer escapes line breaks, so a raw one inside a text means that this is not its
      // literal.
      if (c == u'\n' || c == u'\r') return std::nullopt;
      if (c != u'\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const QChar e = text_[pos_++];
      std::optional<char32_t> code;
      switch (e.unicode()) {
        case u'\\':
        case u'\'':
        case u'"':
          code = e.unicode();
          break;
        case u't':
          code = U'\t';
          break;
        case u'n':
          code = U'\n';
          break;
        case u'r':
          code = U'\r';
          break;
        case u'x':
          if (!(code = hex(2))) return std::nullopt;
          break;
        case u'u':
          if (!(code = hex(4))) return std::nullopt;
          break;
        case u'U':
          if (!(code = hex(8))) return std::nullopt;
          break;
        default:
          // An escape the writer never makes stands as written.
          out += QLatin1Char('\\') + e;
          continue;
      }
      // Not QString::fromUcs4, which takes U+FEFF for a byte-order mark.
      out += QChar::fromUcs4(*code);
    }
    return std::nullopt;
  }

  const QString& text_;
  qsizetype pos_ = 0;
};

}  // namespace

QString form_literal(const std::vector<std::pair<QString, QString>>& entries) {
  QStringList parts;
  for (const auto& [key, value] : entries) parts << quoted(key) + QLatin1String(": ") + quoted(value);
  return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
}

nlohmann::ordered_json parse_form(const QString& text) {
  // A UTF-16 unit is at least one byte in UTF-8: the length alone refuses
  // the longest texts before they are converted.
  if (text.isEmpty() || text.size() > MAX_FORM_BYTES) return nlohmann::ordered_json::object();
  const std::string utf8 = text.toStdString();
  // The second test is needed because characters can take several bytes: 30,000 Chinese characters
  // pass the first with 30,000 units but come to 90,000 bytes in UTF-8.
  if (qsizetype(utf8.size()) > MAX_FORM_BYTES) return nlohmann::ordered_json::object();
  // Valid JSON settles the matter: a JSON array or number gives the empty object and is not tried
  // as a literal.
  if (auto json = util::read_json(utf8)) return json->is_object() ? std::move(*json) : nlohmann::ordered_json::object();
  return LiteralReader(text).map().value_or(nlohmann::ordered_json::object());
}

}  // namespace followup_form
