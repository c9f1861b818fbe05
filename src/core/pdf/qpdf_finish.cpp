/*
 * Rewrites a PDF in memory with qpdf so that its text can be extracted, then completes its
 * metadata. Each page's content stream is parsed for the glyphs it shows, these are paired by
 * position with the code points of the page's texts, and each font's pairs become a new ToUnicode
 * map. All pages are paired before any map is written, because a font may serve several pages and
 * a single unpaired page withdraws it. Title, author and dates follow, then the document is
 * serialised. Standard exceptions end at the exported entry, which turns them into a result and a
 * text.
 */
#include "core/pdf/pdf_finish.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QRegularExpression>
#include <cstdlib>
#include <map>
#include <set>

namespace pdf {
namespace {

// One glyph shown by a text operator: the font's object and the glyph id.
struct Shown {
  // Object and generation number identify a font across pages, whatever name each page's resources
  // give it.
  QPDFObjGen font;
  unsigned cid;
};

// Collects the glyphs a content stream shows, in order. Qt writes Identity-H
// fonts, two bytes a glyph.
class ShownGlyphs : public QPDFObjectHandle::ParserCallbacks {
 public:
  explicit ShownGlyphs(QPDFObjectHandle resources) : resources_(std::move(resources)) {}
  std::vector<Shown> glyphs;

  using QPDFObjectHandle::ParserCallbacks::handleObject;
  // The parser delivers operands before their operator, so they are gathered until the operator
  // arrives and dropped after it; otherwise they would be taken for operands of the next one.
  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    // Tf takes a font name and then a size, so the name is second from the end. The font found
    // stays current for the text operators until the next Tf.
    if (op == "Tf" && operands_.size() >= 2 && operands_[operands_.size() - 2].isName()) {
      font_ = resources_.isDictionary() ? resources_.getKey("/Font").getKey(operands_[operands_.size() - 2].getName())
                                        : QPDFObjectHandle::newNull();
    } else if ((op == "Tj" || op == "'" || op == "\"") && !operands_.empty()) {
      // The double-quote operator has two spacing numbers before its string, so taking the last
      // operand suits all three operators.
      add(operands_.back());
    } else if (op == "TJ" && !operands_.empty() && operands_.back().isArray()) {
      // A TJ array mixes strings with position adjustments; add() skips the numbers.
      for (QPDFObjectHandle item : operands_.back().getArrayAsVector()) add(item);
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  void add(QPDFObjectHandle s) {
    // A font written directly into the resources has no object number to key a map by. Its glyphs
    // are left out of the count that is compared with the page's texts.
    if (!s.isString() || !font_.isIndirect()) return;
    const std::string bytes = s.getStringValue();
    // The high byte comes first: bytes 01 2C give glyph 300. The unsigned casts keep bytes from
    // 0x80 up from turning negative, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      glyphs.push_back({font_.getObjGen(), static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 8 |
                                               static_cast<unsigned char>(bytes[i + 1])});
  }

  QPDFObjectHandle resources_;
  QPDFObjectHandle font_ = QPDFObjectHandle::newNull();
  std::vector<QPDFObjectHandle> operands_;
};

// Pads to four digits, so 0x2F becomes 002F.
QString hex4(unsigned v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// D:20250615100000+08'00'
std::string info_date(const QDateTime& t) {
  // Offset in minutes; the sign is written separately from the absolute value, so -210 gives
  // -03'30'.
  const int off = t.offsetFromUtc() / 60;
  QString s = QStringLiteral("D:") + t.toString(QStringLiteral("yyyyMMddHHmmss"));
  s += off == 0 ? QStringLiteral("Z")
                : QStringLiteral("%1%2'%3'")
                      .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                      .arg(std::abs(off) / 60, 2, 10, QLatin1Char('0'))
                      .arg(std::abs(off) % 60, 2, 10, QLatin1Char('0'));
  return s.toStdString();
}

QString xml_escaped(QString s) {
  // The ampersand must go first, or those of the entities added afterwards would be escaped again.
  return s.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
      .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
      .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
      .replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}

// Qt's packet with the author as dc:creator and both dates set.
std::string completed_xmp(const std::string& xmp, const Info& info) {
  QString x = QString::fromStdString(xmp);
  // A date with an explicit UTC offset prints it in ISO form, as in 2025-06-15T10:00:00+08:00;
  // plain local time would print without one.
  const QString date = info.created.toOffsetFromUtc(info.created.offsetFromUtc()).toString(Qt::ISODate);
  x.replace(QRegularExpression(QStringLiteral(R"(xmp:CreateDate="[^"]*")")),
            QStringLiteral("xmp:CreateDate=\"%1\"").arg(date));
  x.replace(QRegularExpression(QStringLiteral(R"(xmp:ModifyDate="[^"]*")")),
            QStringLiteral("xmp:ModifyDate=\"%1\"").arg(date));
  // An existing creator is kept. The new one is anchored behind the title's end tag, so a packet
  // without that tag gets none.
  if (!info.author.isEmpty() && !x.contains(QLatin1String("<dc:creator>")))
    x.replace(QStringLiteral("</dc:title>"),
              QStringLiteral("</dc:title>\n      <dc:creator>\n        <rdf:Seq>\n          <rdf:li>%1</rdf:li>\n"
                             "        </rdf:Seq>\n      </dc:creator>")
                  .arg(xml_escaped(info.author)));
  return x.toStdString();
}

// The ToUnicode CMap of a font whose glyph `cid` shows the code point
// `map[cid]`.
QByteArray to_unicode_cmap(const std::vector<std::pair<unsigned, char32_t>>& map) {
  // The code space covers two-byte codes, matching how ShownGlyphs reads the strings.
  QString out = QStringLiteral(
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
  // At most 100 entries a block.
  for (size_t start = 0; start < map.size(); start += 100) {
    // 250 entries make blocks of 100, 100 and 50, each announcing its own count.
    const size_t end = std::min(map.size(), start + 100);
    out += QStringLiteral("%1 beginbfchar\n").arg(end - start);
    for (size_t i = start; i < end; ++i) {
      const char32_t cp = map[i].second;
      // The target is UTF-16, so a code point above U+FFFF becomes a surrogate pair: U+20BB7 is
      // written as D842DFB7.
      const QString utf16 = QString::fromUcs4(&cp, 1);
      QString dst;
      for (const QChar c : utf16) dst += hex4(c.unicode());
      out += QStringLiteral("<%1> <%2>\n").arg(hex4(map[i].first), dst);
    }
    out += QStringLiteral("endbfchar\n");
  }
  out += QStringLiteral("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  return out.toLatin1();
}

QByteArray finish_document(const QByteArray& data, const std::vector<QStringList>& page_texts, const Info& info) {
  QPDF doc;
  // qpdf reads from this memory without copying it, so `data` must outlive `doc`. The name only
  // labels error messages.
  doc.processMemoryFile("report.pdf", data.constData(), static_cast<size_t>(data.size()));

  // Glyph → code point per font, from the pages whose glyphs pair with
  // their texts; fonts seen on a page that does not pair keep Qt's map.
  std::map<QPDFObjGen, std::map<unsigned, char32_t>> maps;
  std::map<QPDFObjGen, QPDFObjectHandle> fonts;
  std::set<QPDFObjGen> unpaired;
  const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(doc).getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    QPDFPageObjectHelper page = pages[i];
    // getAttribute also finds resources inherited from a parent page node; false asks for no
    // private copy, since they are only read.
    ShownGlyphs shown(page.getAttribute("/Resources", false));
    page.parseContents(&shown);
    std::vector<char32_t> drawn;
    // A page beyond the list has no texts, so any glyph on it makes it unpaired. toUcs4 counts a
    // surrogate pair as one code point, in line with its one glyph.
    if (i < page_texts.size())
      for (const QString& t : page_texts[i])
        for (const char32_t c : t.toUcs4()) drawn.push_back(c);
    // Equal counts are the whole test: 12 glyphs against 13 code points reject the page, since the
    // shift could start anywhere.
    const bool pairs = shown.glyphs.size() == drawn.size();
    for (size_t g = 0; g < shown.glyphs.size(); ++g) {
      const Shown& s = shown.glyphs[g];
      if (!pairs) {
        unpaired.insert(s.font);
        continue;
      }
      // emplace keeps the first code point met for a glyph; later ones for the same glyph change
      // nothing.
      maps[s.font].emplace(s.cid, drawn[g]);
    }
  }
  for (const auto& [og, m] : maps) {
    if (unpaired.count(og)) continue;
    QPDFObjectHandle font = doc.getObjectByObjGen(og);
    QPDFObjectHandle cmap = font.getKey("/ToUnicode");
    // The map is sorted by glyph id, so the entries come out in ascending order.
    const QByteArray text = to_unicode_cmap({m.begin(), m.end()});
    const std::string bytes(text.constData(), static_cast<size_t>(text.size()));
    if (cmap.isStream()) {
      // The new bytes are unfiltered, so null filter and parameters replace those of the old
      // stream.
      cmap.replaceStreamData(bytes, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } else {
      font.replaceKey("/ToUnicode", doc.makeIndirectObject(QPDFObjectHandle::newStream(&doc, bytes)));
    }
  }

  QPDFObjectHandle trailer = doc.getTrailer();
  QPDFObjectHandle docinfo = trailer.getKey("/Info");
  if (!docinfo.isDictionary()) {
    docinfo = doc.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", docinfo);
  }
  // An empty title or author leaves the entry already in the document.
  if (!info.title.isEmpty()) docinfo.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(info.title.toStdString()));
  if (!info.author.isEmpty())
    docinfo.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(info.author.toStdString()));
  if (info.created.isValid()) {
    docinfo.replaceKey("/CreationDate", QPDFObjectHandle::newString(info_date(info.created)));
    docinfo.replaceKey("/ModDate", QPDFObjectHandle::newString(info_date(info.created)));
  }
  QPDFObjectHandle meta = doc.getRoot().getKey("/Metadata");
  if (meta.isStream()) {
    // The packet is decoded fully, since the replacements search it as plain text.
    const std::shared_ptr<Buffer> xmp = meta.getStreamData(qpdf_dl_all);
    const std::string packet(reinterpret_cast<const char*>(xmp->getBuffer()), xmp->getSize());
    meta.replaceStreamData(completed_xmp(packet, info), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  }

  // Memory output must be chosen before write(), and the buffer can be fetched only after it. The
  // result is a copy, because the buffer is released on return.
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.write();
  const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
  return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
}

}  // namespace

}  // namespace pdf

// The module's entry, found by its name: false with qpdf's reason in
// `error` when the document cannot be read.
extern "C" bool folivra_finish_pdf(const QByteArray* pdf, const std::vector<QStringList>* page_texts,
                                   const pdf::Info* info, QByteArray* out, std::string* error) {
  // `out` is assigned only on success and `error` only on failure.
  try {
    *out = pdf::finish_document(*pdf, *page_texts, *info);
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}
