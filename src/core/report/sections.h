#pragma once
#include <QString>
#include <vector>

// The detection report as an ordered list of sections. One list feeds every
// rendering (the report window, the detection panel's report column, the PNG
// image and the text export), so that they cannot differ in content.
namespace report {

enum class SectionKind {
  h1,      // the clinic heading
  title,   // the report title
  center,  // the centred line of date, number and doctor
  blank,   // vertical space, no payload
  h2,      // a chapter heading
  kv,      // one labelled value
  line,    // one line of body text
  sign,    // the signature line, set to the right
};

// One section. `text` is the payload of every kind except `blank` (which has
// none) and `kv`, where it is the label and `value` the value.
struct Section {
  SectionKind kind = SectionKind::blank;
  QString text;
  QString value;

  static Section h1(const QString& t) { return {SectionKind::h1, t, {}}; }
  static Section title(const QString& t) { return {SectionKind::title, t, {}}; }
  static Section center(const QString& t) { return {SectionKind::center, t, {}}; }
  static Section blank() { return {SectionKind::blank, {}, {}}; }
  static Section h2(const QString& t) { return {SectionKind::h2, t, {}}; }
  static Section kv(const QString& label, const QString& v) { return {SectionKind::kv, label, v}; }
  static Section line(const QString& t) { return {SectionKind::line, t, {}}; }
  static Section sign(const QString& t) { return {SectionKind::sign, t, {}}; }

  bool operator==(const Section&) const = default;
};

using Sections = std::vector<Section>;

// "h1", "title", "center", "blank", "h2", "kv", "line" or "sign".
QString kind_name(SectionKind kind);

// The plain text of a section list: lines joined by "\n", no line break
// after the last line. Chapter headings and the signature line get an empty
// line of their own before them; kv and line are indented by two blanks.
QString sections_to_text(const Sections& secs);

}  // namespace report
