/*
 * Holds the patient education texts as constants and turns them into styled runs for a given
 * disease. education() picks a block by exact disease name, falls back to the scar text by
 * category, and otherwise prints a general digest; shared tips and a disclaimer close the output
 * in each case. The constants are built during static initialization in source order, and the text
 * blocks read EDU_TOPICS while being built, so it has to stay above them.
 */
#include "core/portal/content.h"

#include "core/reference/reference_tables.h"
#include "core/store/text_rules.h"

namespace portal {

const QStringList EDU_TOPICS = store::utf8_list({"疾病认知", "用药要点", "生活方式", "常见误区"});

namespace {

// Pairs the texts with EDU_TOPICS by position: the first text gets the first topic, and so on. A
// block may hold fewer texts than there are topics but not more, as the index would run past the
// list.
Topics topics(std::initializer_list<const char*> texts) {
  Topics out;
  int i = 0;
  for (const char* t : texts) out.emplace_back(EDU_TOPICS[i++], QString::fromUtf8(t));
  return out;
}

}  // namespace

const std::vector<std::pair<QString, Topics>> PATIENT_EDU = {
    {QStringLiteral("雄激素性脱发"),
     topics({"遗传与雄激素共同作用导致毛囊逐渐微小化，属慢性进展性疾病，需长期管理而非短期治愈。",
             "外用米诺地尔需每日 2 次、持续 3 个月以上才可判断疗效；口服非那雄胺（男性）需连续服用，擅自停药 6-12 "
             "个月内多会回退。",
             "保证 23 点前入睡；控制高糖高脂饮食；避免频繁烫染与过度牵拉；戒烟。",
             "用药初期 2-8 周可能出现「脱落期」增多，属正常现象，不要因此停药；洗头掉发不等于病情加重。"})},
    {QStringLiteral("斑秃"),
     topics({"自身免疫相关的非瘢痕性脱发，毛囊未被破坏，具有可逆性；情绪与压力是常见诱因。",
             "以局部外用/局部注射糖皮质激素为主，遵医嘱按疗程使用，勿自行加量。",
             "规律作息、减压（运动/正念）、避免抓挠与反复牵拉。",
             "活动期（可见感叹号发、黑点发）应及时复诊，不要等到面积扩大；偏方生姜擦拭可能加重炎症。"})},
    {QStringLiteral("休止期脱发"),
     topics({"由产后、发热、手术、快速减重、缺铁等诱因触发，多在诱因去除后 3-6 个月自行恢复。",
             "以去除诱因、纠正营养（铁、蛋白、维生素 D）为主，一般无需强效药物。",
             "保证蛋白质摄入、避免极端节食、规律作息。",
             "掉发高峰往往滞后于诱因 2-3 个月，不必过度焦虑；反复更换洗发水无益。"})},
    {QStringLiteral("脂溢性皮炎伴脱发"), topics({"头皮油脂分泌旺盛合并真菌定植与炎症，控炎控油后掉发多可改善。",
                                                 "含酮康唑/二硫化硒洗剂按医嘱频次使用，炎症明显时短期配合外用抗炎药。",
                                                 "清淡饮食、减少高糖油腻与辛辣；水温不宜过高；不抓挠。",
                                                 "过度频繁洗头或强力去油会破坏屏障，反而加重出油。"})},
};

const Topics PATIENT_EDU_SCAR =
    topics({"瘢痕性脱发（如盘状红斑狼疮、毛发扁平苔藓等）会造成毛囊开口永久破坏，治疗目标是尽早控制炎症、阻止扩展，"
            "已瘢痕区域难以再生。",
            "务必按医嘱足疗程使用抗炎/免疫调节药物，定期复诊评估活动性。", "严格防晒（尤其 DLE）、避免局部外伤与刺激。",
            "此类脱发不可依赖生发产品，延误抗炎治疗会造成不可逆损失。"});

const QStringList GENERAL_EDU = store::utf8_list({
    "复诊节奏：进展期建议 1-3 个月复查皮肤镜，稳定期 3-6 个月，便于客观对比毛囊密度与毛发直径。",
    "疗效判断：毛发生长周期决定至少需 3 个月才能评价疗效，6-12 个月为观察窗口。",
    "记录习惯：坚持症状日记与固定光照/角度的头皮照片，是医生调整方案的重要依据。",
    "不良反应：出现明显头皮红肿、心慌、性功能变化等，请及时通过「联系医生」反馈并复诊。",
});

Runs education(const QString& disease) {
  Runs out;
  const QString category = disease.isEmpty() ? QString() : reference::category_of(disease);
  if (!disease.isEmpty()) {
    out.push_back({Style::Heading,
                   QStringLiteral("为您定制：%1%2\n")
                       .arg(disease, category.isEmpty() ? QString() : QStringLiteral("（%1脱发）").arg(category))});
  } else {
    out.push_back({Style::Heading, QStringLiteral("分型精准科普\n")});
    out.push_back({Style::Muted, QStringLiteral("尚未录入诊断，以下为通用内容。确诊后本页将自动匹配您的分型。\n\n")});
  }
  const Topics* block = nullptr;
  // t refers into PATIENT_EDU itself, so the address kept in block stays valid after the loop;
  // iterating over copies would leave it dangling.
  for (const auto& [name, t] : PATIENT_EDU)
    if (!disease.isEmpty() && name == disease) block = &t;
  // A disease with its own entry keeps it; the category decides only for names not found above.
  if (!block && category == QStringLiteral("瘢痕性")) block = &PATIENT_EDU_SCAR;
  if (block) {
    // The outer loop sets the order shown; a topic the block lacks gives no heading.
    for (const QString& topic : EDU_TOPICS)
      for (const auto& [name, text] : *block)
        if (name == topic) {
          out.push_back({Style::Topic, QStringLiteral("\n%1\n").arg(topic)});
          out.push_back({Style::Plain, text + QStringLiteral("\n")});
        }
  } else {
    // t.front() is the first topic's text, so each entry needs at least one.
    for (const auto& [name, t] : PATIENT_EDU) {
      out.push_back({Style::Topic, QStringLiteral("\n%1\n").arg(name)});
      out.push_back({Style::Plain, t.front().second + QStringLiteral("\n")});
    }
  }
  out.push_back({Style::Topic, QStringLiteral("\n通用管理要点\n")});
  for (const QString& line : GENERAL_EDU) out.push_back({Style::Plain, QStringLiteral("· %1\n").arg(line)});
  out.push_back({Style::Muted, QStringLiteral("\n以上内容用于健康教育，具体用药与疗程请遵主诊医师意见。\n")});
  return out;
}

}  // namespace portal
