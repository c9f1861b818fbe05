#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// Finishes a PDF written by Qt's PDF engine so that its text can be searched
// and copied, and completes its metadata.
//
// Qt builds each font's ToUnicode map by reversing the font's character map,
// the lowest code point first: a glyph shared by several code points reads
// back as the first of them (Noto Sans CJK draws 毛 U+6BDB and the Kangxi
// radical ⽑ U+2F51 with one glyph, so 毛 is extracted as ⽑; the bullet •
// as the middle dot ·), and a glyph that shaping substituted (the digits
// after a Latin letter, which the font's Latin `locl` replaces with glyphs
// no code point maps to) is missing from the map, so its text is lost. The
// fix writes each map from what was drawn: Qt shows one glyph per Tj in the
// order it was drawn, so the glyphs of a page pair one to one with the code
// points of the texts the page drew.
namespace pdf {

struct Info {
  QString title;
  QString author;
  QDateTime created;  // local time; also the modification date
};

class PdfError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `page_texts[i]` lists the texts drawn on page i in drawing order (empty
// texts left out). A font whose glyphs on some page do not pair one to one
// with that page's code points (a fallback font drew part of the text as a
// picture) keeps Qt's map. Sets the author in the document information and
// the XMP packet (dc:creator), and both dates from `info.created`, so the
// two stay equal as PDF/A asks. Throws PdfError when `pdf` cannot be read.
// The work is done by the module folivra_pdf.so, loaded with the first
// document; a missing module is a PdfError that says so.
QByteArray finish(const QByteArray& pdf, const std::vector<QStringList>& page_texts, const Info& info);

}  // namespace pdf
