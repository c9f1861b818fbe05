// The education texts by disease and category.
#include "core/dictionary/dictionary_edit.h"
#include "portal_fixture.h"

TEST_F(PortalLogic, EducationByDiseaseAndCategory) {
  const Runs andro = education(QStringLiteral("雄激素性脱发"));
  EXPECT_EQ(andro.front(), (portal::Run{Style::Heading, QStringLiteral("为您定制：雄激素性脱发（非瘢痕性脱发）\n")}));
  // The newlines around the topic match its heading line, not a mention inside a paragraph.
  for (const QString& topic : EDU_TOPICS) EXPECT_EQ(style_of(andro, QStringLiteral("\n%1\n").arg(topic)), Style::Topic);
  EXPECT_TRUE(text_of(andro).contains(PATIENT_EDU[0].second[1].second));

  const Runs lpp = education(QStringLiteral("毛发扁平苔藓"));
  EXPECT_EQ(lpp.front().text, QStringLiteral("为您定制：毛发扁平苔藓（瘢痕性脱发）\n"));
  EXPECT_TRUE(text_of(lpp).contains(PATIENT_EDU_SCAR[3].second));

  const Runs tinea = education(QStringLiteral("头癣"));
  EXPECT_EQ(tinea.front().text, QStringLiteral("为您定制：头癣（感染相关脱发）\n"));
  // For an infection each topic keeps its heading and first text, while the second text is left
  // out.
  for (const auto& [name, topics] : PATIENT_EDU) {
    EXPECT_EQ(style_of(tinea, QStringLiteral("\n%1\n").arg(name)), Style::Topic);
    EXPECT_TRUE(text_of(tinea).contains(topics[0].second + QStringLiteral("\n")));
    EXPECT_FALSE(text_of(tinea).contains(topics[1].second));
  }

  // Without a disease the page opens with a general heading and a muted note, and offers the
  // general advice instead.
  const Runs none = education(QString());
  EXPECT_EQ(none[0], (portal::Run{Style::Heading, QStringLiteral("分型精准科普\n")}));
  EXPECT_EQ(none[1].style, Style::Muted);
  EXPECT_TRUE(text_of(none).contains(QStringLiteral("\n通用管理要点\n· %1\n").arg(GENERAL_EDU[0])));
  EXPECT_EQ(none.back(),
            (portal::Run{Style::Muted, QStringLiteral("\n以上内容用于健康教育，具体用药与疗程请遵主诊医师意见。\n")}));
}

TEST_F(PortalLogic, EducationFollowsADictionaryEditAtOnce) {
  diagnosis(QStringLiteral("头癣"));
  // The category table is shared by the whole process, so the old value is kept and put back. The
  // page is built between the two edits, and the checks wait until the table is restored.
  const QString before = reference::category_of(QStringLiteral("头癣"));
  dictionary::edit_tables().disease_category.insert_or_assign(QStringLiteral("头癣"), QStringLiteral("瘢痕性"));
  // The disease comes from the diagnosis row, its category from the edited table, so 头癣 now gets
  // the scarring texts.
  const Runs scar = education(disease(pid));
  dictionary::edit_tables().disease_category.insert_or_assign(QStringLiteral("头癣"), before);
  EXPECT_EQ(scar.front().text, QStringLiteral("为您定制：头癣（瘢痕性脱发）\n"));
  EXPECT_TRUE(text_of(scar).contains(PATIENT_EDU_SCAR[0].second));
}
