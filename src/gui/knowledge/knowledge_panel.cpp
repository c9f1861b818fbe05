#include "gui/knowledge/knowledge_panel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/scroll_page.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/kit/wrap_label.h"

namespace {

using namespace Qt::Literals::StringLiterals;

const QString INTRO =
    u"依据《毛发疾病皮肤镜诊断专家共识》（中国麻风皮肤病杂志 2016）：皮肤镜无创、快捷，提供毛囊开口、皮表微细结构、毛干形态、毛细血管与发根信息；常见脱发具有与病理相关的特征性征象，可用于诊断/鉴别，一定程度减少活检。下列为内置参考。"_s;

// Marks a label as one whose wrap width follows its column.
const char* const WRAPS = "follows_column";

// A plain-text label wrapped at `wrap` pixels: it breaks its lines to stay
// within that width, or within less where its row has less room. It keeps its
// shaped text, so that following a column's width stays cheap.
QLabel* wrapped(QWidget* parent, const QString& text, const char* color, int wrap, bool follows = true) {
  QLabel* l = ui::style_text(new ui::WrapLabel(text, parent), ui::font(9), color);
  l->setMaximumWidth(wrap);
  if (follows) l->setProperty(WRAPS, true);
  return l;
}

const char* category_color(const QString& category) {
  if (category == u"瘢痕性"_s) return ui::DANGER;
  if (category == u"非瘢痕性"_s) return ui::PRIMARY;
  if (category == u"感染相关"_s) return ui::ACCENT;
  return ui::MUTED;
}

// The current display names of those `keys` that are signs now, joined with "、".
QString sign_names(const QStringList& keys) {
  QStringList names;
  for (const QString& key : dermoscopy::known_keys(keys)) names.append(dermoscopy::sign_name(key));
  return names.join(u"、"_s);
}

void add_with_margins(QBoxLayout* lay, QWidget* w, int top, int bottom) {
  w->setContentsMargins(0, top, 0, bottom);
  lay->addWidget(w);
}

}  // namespace

DermoscopyKnowledgePanel::DermoscopyKnowledgePanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  ui::page_header(this, u"皮肤镜诊断专家共识 · 知识库"_s,
                  u"依据《毛发疾病皮肤镜诊断专家共识》（中国麻风皮肤病杂志 2016）整理的内置参考"_s);
  QLabel* intro = wrapped(this, INTRO, ui::MUTED, 900, false);
  intro->setObjectName(u"intro"_s);
  ui::place(this, intro, QMargins(8, 2, 0, 6));

  auto* row = new QWidget(this);
  auto* columns = new QHBoxLayout(row);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(4);
  lay->addWidget(row, 1);
  const QString names[2] = {u"profile_column"_s, u"sign_column"_s};
  const QString titles[2] = {u"各脱发疾病的皮肤镜特征谱"_s, u"皮肤镜征象术语字典"_s};
  for (int i = 0; i < 2; ++i) {
    QWidget* inner = ui::add_scroll(row, false);
    ui::ScrollPage* page = ui::scroll_page_of(inner);
    page->setObjectName(names[i]);
    page->setAccessibleName(titles[i]);
    // A read-only page is read by scrolling: Tab reaches each column, and
    // the arrow and page keys scroll it.
    page->setFocusPolicy(Qt::StrongFocus);
    // Equal halves at every width, whatever the contents ask for.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    inner->installEventFilter(this);
    // Installed after the page's own filter, so that it sees a new width
    // first, before the page fits the column to it.
    page->viewport()->installEventFilter(this);
    columns_[i] = inner;
    views_[i] = page->viewport();
  }
  build();
}

int DermoscopyKnowledgePanel::wrap_width(int column_width) { return std::max(column_width - 28, 120); }

void DermoscopyKnowledgePanel::refresh() {
  if (dermoscopy::DERMOSCOPY_SIGNS != built_signs_ || dermoscopy::SIGN_GROUPS != built_groups_) build();
}

void DermoscopyKnowledgePanel::build() {
  built_signs_ = dermoscopy::DERMOSCOPY_SIGNS;
  built_groups_ = dermoscopy::SIGN_GROUPS;
  for (int i = 0; i < 2; ++i) {
    QWidget* inner = columns_[i];
    // The old contents go at once, so nothing of them can still be found or
    // painted once the new contents are in.
    delete inner->findChild<QWidget*>(u"column_content"_s, Qt::FindDirectChildrenOnly);
    auto* content = new QWidget(inner);
    content->setObjectName(u"column_content"_s);
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    if (i == 0)
      build_profiles(content);
    else
      build_signs(content);
    ui::vbox(inner)->addWidget(content);
    content->show();

    // Collected once per build, so a resize never scans the widget tree.
    wrapped_[i].clear();
    for (QLabel* l : content->findChildren<QLabel*>())
      if (l->property(WRAPS).toBool()) wrapped_[i].emplace_back(l);
  }
  QTimer::singleShot(0, this, ui::guarded([this] { reflow(); }));
}

void DermoscopyKnowledgePanel::build_profiles(QWidget* column) {
  ui::section(column, u"一、各脱发疾病的皮肤镜特征谱（共识 3 / 4）"_s);
  for (const auto& [disease, profile] : dermoscopy::DISEASE_PROFILES) {
    QFrame* card = ui::card(column, 2, 4, true);
    card->setObjectName(u"profile_"_s + disease);
    card->setAccessibleName(disease);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* lay = static_cast<QBoxLayout*>(card->layout());
    lay->setContentsMargins(8, 6, 8, 6);
    lay->setSpacing(0);

    auto* head = new QWidget(card);
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(0, 0, 0, 0);
    head_row->setSpacing(0);
    QLabel* name = ui::style_text(new ui::WrapLabel(disease, head), ui::font(11, true), ui::TEXT);
    head_row->addWidget(name);
    QLabel* category =
        ui::text_label(head, u"  [%1]"_s.arg(profile.category), ui::font(9), category_color(profile.category));
    category->setObjectName(u"category"_s);
    head_row->addWidget(category, 1, Qt::AlignLeft | Qt::AlignVCenter);
    lay->addWidget(head);

    add_with_margins(lay, wrapped(card, u"要点："_s + profile.reference, ui::TEXT, 860), 2, 2);
    if (const QString common = sign_names(profile.expected); !common.isEmpty()) {
      QLabel* l = wrapped(card, u"常见/敏感性征象："_s + common, ui::MUTED, 860);
      l->setObjectName(u"common_signs"_s);
      lay->addWidget(l);
    }
    if (const QString specific = sign_names(profile.characteristic); !specific.isEmpty()) {
      QLabel* l = wrapped(card, u"特异性征象："_s + specific, ui::ACCENT, 860);
      l->setObjectName(u"specific_signs"_s);
      lay->addWidget(l);
    }
    add_with_margins(lay, wrapped(card, u"判别规则："_s + profile.rules, ui::TEXT, 860), 1, 1);
    lay->addWidget(wrapped(card, u"鉴别："_s + profile.differential, ui::MUTED, 860));
  }
}

void DermoscopyKnowledgePanel::build_signs(QWidget* column) {
  ui::section(column, u"二、皮肤镜征象术语字典（共识 2）"_s);
  auto* lay = static_cast<QBoxLayout*>(column->layout());
  const QFont name_font = ui::font(9, true);
  const int name_width = QFontMetrics(name_font).horizontalAdvance(QLatin1Char('0')) * 22;
  // One grid for all groups: a group's name across both columns, then one
  // row per sign with the name in its field and the text beside it.
  auto* table = new QWidget(column);
  table->setObjectName(u"sign_table"_s);
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  int r = 0;
  for (const dermoscopy::SignGroup& group : dermoscopy::SIGN_GROUPS) {
    QLabel* title = ui::text_label(table, group.name, ui::font(10, true), ui::PRIMARY);
    title->setContentsMargins(0, 4, 0, 0);
    grid->addWidget(title, r++, 0, 1, 2);
    for (const QString& key : group.keys) {
      const dermoscopy::SignRecord* sign = dermoscopy::DERMOSCOPY_SIGNS.find(key);
      if (!sign) continue;
      // The name keeps its field; a name too long for it wraps inside it.
      QLabel* name = ui::style_text(new ui::WrapLabel(u"• "_s + sign->name, table), name_font, ui::TEXT);
      name->setObjectName(u"sign_title_"_s + key);
      name->setFixedWidth(name_width);
      grid->addWidget(name, r, 0, Qt::AlignTop);
      QLabel* text = wrapped(table, sign->definition + u"  典型："_s + sign->typical_diseases, ui::MUTED, 720);
      text->setObjectName(u"sign_text_"_s + key);
      grid->addWidget(text, r++, 1);
    }
  }
  lay->addWidget(table);
  QLabel* morphs =
      wrapped(column, u"• 毛细血管形态："_s + dermoscopy::CAPILLARY_MORPHS.join(QLatin1Char('/')), ui::MUTED, 860);
  morphs->setObjectName(u"capillary_morphs"_s);
  add_with_margins(lay, morphs, 6, 0);
  QLabel* arrs =
      wrapped(column, u"• 毛细血管排列："_s + dermoscopy::CAPILLARY_ARRS.join(QLatin1Char('/')), ui::MUTED, 860);
  arrs->setObjectName(u"capillary_arrs"_s);
  lay->addWidget(arrs);
  lay->addStretch(1);
}

void DermoscopyKnowledgePanel::reflow() {
  for (int i = 0; i < 2; ++i)
    if (ui::widget_alive(columns_[i])) reflow_column(i, columns_[i]->width());
}

void DermoscopyKnowledgePanel::reflow_column(int i, int width) {
  if (width <= 1) return;
  const int wrap = wrap_width(width);
  // A label whose wrap stays needs no new layout.
  for (const QPointer<QLabel>& l : wrapped_[i])
    if (ui::widget_alive(l) && l->maximumWidth() != wrap) l->setMaximumWidth(wrap);
}

bool DermoscopyKnowledgePanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == columns_[0] || watched == columns_[1]) ui::guarded([this] { reflow(); })();
    // The column is about to be fitted to its view's new width.
    for (int i = 0; i < 2; ++i)
      if (watched == views_[i] && ui::widget_alive(columns_[i]))
        ui::guarded([this, i, event] { reflow_column(i, static_cast<QResizeEvent*>(event)->size().width()); })();
  }
  return BasePanel::eventFilter(watched, event);
}
