#pragma once
#include <QPointer>
#include <vector>

#include "core/dermoscopy/knowledge_base.h"
#include "gui/shell/base_panel.h"

class QLabel;

// "皮肤镜知识": the dermoscopy knowledge base as a read-only reference. The
// left column shows one card per disease profile, the right one the sign
// dictionary by group and the capillary vocabularies. Wrapped texts follow
// their column's width. The panel writes nothing and reads no table of the
// database.
//
// Object names: the two column frames "profile_column" and "sign_column";
// each card "profile_<disease>" with "category", "common_signs" and
// "specific_signs"; the sign table "sign_table" with "sign_title_<key>" and
// "sign_text_<key>"; "capillary_morphs", "capillary_arrs"; "intro".
class DermoscopyKnowledgePanel : public BasePanel {
  Q_OBJECT
 public:
  DermoscopyKnowledgePanel(QWidget* container, AppState& app);

  // Builds both columns anew when the sign dictionary or the groups differ
  // from those the page was built from; otherwise does nothing.
  void refresh() override;

  // Sets every collected label of both columns to wrap at
  // max(column width − 28, 120) pixels. Runs on every size change of either
  // column and once when the event loop is next idle after a build; a
  // column's labels also as its view changes width, just before the column
  // follows it, so that the page is laid out once for the new width.
  void reflow();

  // The wrap width for a column `width` pixels wide.
  static int wrap_width(int column_width);

  // The collected labels of each column (profile lines, sign texts, capillary lines).
  const std::vector<QPointer<QLabel>>& wrapped_profile_labels() const { return wrapped_[0]; }
  const std::vector<QPointer<QLabel>>& wrapped_sign_labels() const { return wrapped_[1]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void build_profiles(QWidget* column);
  void build_signs(QWidget* column);
  // Gives the labels of column `i` the wrap width for a column `width` wide.
  void reflow_column(int i, int width);

  QPointer<QWidget> columns_[2];
  QPointer<QWidget> views_[2];  // the scroll pages' viewports, which the columns follow
  std::vector<QPointer<QLabel>> wrapped_[2];
  util::OrderedMap<dermoscopy::SignRecord> built_signs_;
  std::vector<dermoscopy::SignGroup> built_groups_;
};
