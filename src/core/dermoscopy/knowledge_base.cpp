/*
 * Holds the fixed vocabularies and disease profiles of the knowledge base, with small look-ups
 * into the editable sign dictionary. The two sides meet only through sign keys: profiles store
 * keys, never display names, so renaming a sign leaves them intact. The look-ups read the
 * dictionary on each call and keep nothing, so an edit shows at the next call. A profile may
 * outlive a sign it names, which is why its key lists should pass through known_keys before use.
 */
#include "core/dermoscopy/knowledge_base.h"

namespace dermoscopy {

using namespace Qt::Literals::StringLiterals;

// These lists are built at program start, and the order relative to static objects in other files
// is not fixed, so another file's static initialiser could still find them empty.
const QStringList CAPILLARY_MORPHS = {u"点状"_s, u"球状"_s,           u"线状"_s,   u"卵圆形"_s,  u"蛇形"_s,
                                      u"圈状"_s, u"发夹状(半圈状)"_s, u"逗号状"_s, u"混合形态"_s};
const QStringList CAPILLARY_ARRS = {u"弥漫性"_s, u"网状"_s, u"分支状"_s, u"放射状"_s, u"蛇行状"_s, u"局灶性"_s};
// The first entry must stay the same text as the default pull_test of AssessmentInput, since the
// values are plain texts.
const QStringList PULL_TESTS = {u"未做"_s, u"阴性"_s, u"弱阳性"_s, u"阳性"_s};

// Fields are positional: category, expected, characteristic, sensitivity, activity, then the three
// texts. The four key lists share one type, so swapping two still compiles but changes the
// scoring. Every characteristic key here is also an expected one, so it adds half a point without
// enlarging the profile: 斑秃 has 5 reference signs, 3 of them characteristic, and can reach 5 + 3 ×
// 0.5 = 6.5. Moving an entry changes which disease wins a full tie.
const util::OrderedMap<DiseaseProfile> DISEASE_PROFILES = {
    {u"斑秃"_s,
     {u"非瘢痕性"_s,
      {u"yellow_dot"_s, u"short_vellus"_s, u"black_dot"_s, u"exclamation_hair"_s, u"broken_hair"_s},
      {u"black_dot"_s, u"exclamation_hair"_s, u"broken_hair"_s},
      {u"yellow_dot"_s, u"short_vellus"_s},
      {u"black_dot"_s, u"exclamation_hair"_s, u"short_vellus"_s},
      u"感叹号发具有诊断意义（急性脱发过程）；黄点征与短毳毛为敏感性指标，黑点征/感叹号发/断发为特异性指标；黑点征、感叹号发、短毳毛与疾病活动性相关。"_s,
      u"与拔毛癖鉴别：拔毛癖断发残端卷曲/分叉、伴出血点血痂抓痕；与梅毒脱发鉴别：梅毒脱发无感叹号发、脱发斑小且数量多。"_s,
      u"黄点征+黑点征+断发+短毳毛(<10mm)增多+感叹号发；感叹号发诊断意义。"_s}},
    {u"雄激素性脱发"_s,
     {u"非瘢痕性"_s,
      {u"hair_thickness_uneven"_s, u"perifollicular_halo"_s, u"yellow_dot"_s, u"hair_shaft_count_reduced"_s},
      {u"hair_thickness_uneven"_s, u"perifollicular_halo"_s},
      {u"hair_thickness_uneven"_s},
      {},
      u"毛干粗细不一、直径变细的毛干比例＞20%；早期毛囊周征（褐晕），进展期可见黄点征；女性以毛囊单位毛干数目减少为主，严重者无毛干毛囊开口伴头皮色素沉着。"_s,
      u"与急性休止期脱发鉴别：后者直径变细毛干比例＜20%，且可见大量锥形新生短发。"_s,
      u"毛干粗细不一、细发比例＞20%；早期毛囊周褐晕，进展期黄点征；女性以毛干数减少为主。"_s}},
    {u"拔毛癖"_s,
     {u"非瘢痕性"_s,
      {u"black_dot"_s, u"broken_hair"_s, u"follicular_opening_lost"_s, u"crust"_s, u"pustule"_s},
      {u"broken_hair"_s},
      {u"black_dot"_s},
      {},
      u"典型为黑点征、断发；毛干残端有分裂和卷曲、可见无毛干的毛囊开口；拔发/搓发致出血点、血痂、抓痕、继发感染脓疱。"_s,
      u"易误诊为斑秃；皮肤镜见残端卷曲/分叉及皮肤损伤（出血点血痂）有助于鉴别。"_s,
      u"黑点征+断发，残端卷曲/分叉，伴出血点血痂抓痕；易误诊斑秃。"_s}},
    {u"梅毒脱发"_s,
     {u"非瘢痕性"_s,
      {u"yellow_dot"_s, u"black_dot"_s, u"broken_hair"_s},
      {u"yellow_dot"_s, u"black_dot"_s, u"broken_hair"_s},
      {},
      {},
      u"类似斑秃，可见黄点征、黑点征和断发，但无感叹号发，且脱发斑小、数量多。"_s,
      u"与斑秃鉴别：无感叹号发、脱发斑小且多发。"_s,
      u"黄点征+黑点征+断发，但无感叹号发，脱发斑小且多。"_s}},
    {u"头癣"_s,
     {u"感染相关"_s,
      {u"broken_hair"_s, u"comma_hair"_s},
      {u"comma_hair"_s},
      {},
      {},
      u"脱发多为断发；发干状似逗号（逗号样发）或呈营养不良的发干。"_s,
      u"与拔毛癖/斑秃鉴别：逗号样发具特征性。"_s,
      u"断发、逗号样发、营养不良发干。"_s}},
    {u"盘状红斑狼疮(DLE)"_s,
     {u"瘢痕性"_s,
      {u"follicular_opening_lost"_s, u"follicular_plug"_s, u"follicular_red_dot"_s, u"brown_gray"_s, u"scale"_s,
       u"cap_dilation"_s},
      {u"follicular_red_dot"_s, u"follicular_opening_lost"_s},
      {},
      {u"follicular_red_dot"_s},
      u"毛囊口减少或消失、毛囊角栓、头皮色素脱失或沉着、瘢痕性白斑、灰褐色征、鳞屑、毛细血管扩张；毛囊红点征被认为是活动期 LE 头皮损害特点之一。"_s,
      u"属原发性淋巴细胞性瘢痕性脱发；与毛发扁平苔藓鉴别：后者见银白毛囊周鳞屑与蓝紫色斑片。"_s,
      u"毛囊口减少/消失+毛囊角栓+瘢痕性白斑+灰褐色征+红点征（活动期）。"_s}},
    {u"毛发扁平苔藓"_s,
     {u"瘢痕性"_s,
      {u"follicular_plug"_s, u"brown_gray"_s, u"white_dot"_s, u"follicular_opening_lost"_s, u"scale"_s},
      {u"brown_gray"_s},
      {},
      {},
      u"银白色毛囊周鳞屑、毛囊角栓及色素失禁所致蓝紫色斑片；晚期出现白点征、毛囊开口减少或消失。"_s,
      u"与 DLE 鉴别：蓝紫色斑片（色素失禁）与银白毛囊周鳞屑具特征。"_s,
      u"银白毛囊周鳞屑+毛囊角栓+蓝紫色斑片（色素失禁）；晚期白点征、毛囊开口消失。"_s}},
    {u"经典型假性斑秃"_s,
     {u"瘢痕性"_s,
      {u"follicular_opening_lost"_s},
      {u"follicular_opening_lost"_s},
      {},
      {},
      u"无明显炎症，毛囊开口消失；数个脱发斑距离较近，经典描述为“雪地里的脚印”，周边可有孤立毛干存在。"_s,
      u"特异性不多，以毛囊开口消失为主要依据，需结合临床。"_s,
      u"毛囊开口消失（“雪地里的脚印”），周边孤立毛干。"_s}},
    {u"脱发性毛囊炎"_s,
     {u"瘢痕性"_s,
      {u"tufted_hair"_s, u"cap_dilation"_s, u"follicular_plug"_s, u"crust"_s, u"pustule"_s,
       u"follicular_opening_lost"_s},
      {u"tufted_hair"_s},
      {},
      {u"pustule"_s, u"crust"_s},
      u"簇状发、毛囊间毛细血管扩张、毛囊角栓、浅表溃疡、血痂和毛囊周围脓疱；进展期/晚期可见瘢痕性表现（皮表光滑、真皮萎缩、毛囊开口消失）。"_s,
      u"簇状发具特征；与拔毛癖鉴别：本病伴炎症/脓疱与毛囊开口最终消失。"_s,
      u"簇状发+毛囊间毛细血管扩张+毛囊角栓+脓疱；晚期毛囊开口消失。"_s}},
    {u"脓肿穿凿性毛囊周围炎"_s,
     {u"瘢痕性"_s,
      {u"follicular_plug"_s, u"broken_hair"_s, u"black_dot"_s, u"yellow_dot"_s, u"vellus_hair"_s,
       u"follicular_opening_lost"_s},
      {u"follicular_plug"_s},
      {},
      {},
      u"早期毛囊开口存在、毛干减少或消失，可有黄点、毛囊角栓、断发、黑点和毳毛留存；晚期毛囊开口减少或消失。"_s,
      u"早期与拔毛癖/斑秃有重叠，需结合临床；晚期毛囊开口消失提示瘢痕。"_s,
      u"早期黄点+毛囊角栓+断发+黑点+毳毛留存；晚期毛囊开口消失。"_s}},
    {u"脂溢性皮炎伴脱发"_s,
     {u"非瘢痕性"_s,
      {u"scale"_s, u"yellow_dot"_s},
      {},
      {},
      {},
      u"以鳞屑、油脂分泌旺盛为主，可伴黄点征；非瘢痕性，控制炎症后可恢复。"_s,
      u"与 AGA 常共存；以皮脂溢出与鳞屑为突出表现。"_s,
      u"鳞屑+油脂旺盛为主，可伴黄点征；非瘢痕性。"_s}},
    {u"毛发早衰"_s,
     {u"非瘢痕性"_s,
      {u"hair_thickness_uneven"_s, u"vellus_hair"_s},
      {},
      {},
      {},
      u"毛囊微小化倾向，毛干变细、毳毛比例升高；非瘢痕性，以养护为主。"_s,
      u"与 AGA 早期表现相近，需结合年龄与家族史。"_s,
      u"毛干变细、毳毛比例升高；非瘢痕性，养护为主。"_s}},
    {u"术后脱发"_s,
     {u"非瘢痕性"_s,
      {u"short_vellus"_s},
      {},
      {},
      {},
      u"多为应激/营养相关休止期脱发表现，可见大量锥形新生短发；细发比例常＜20%。"_s,
      u"与急性休止期脱发一致；有明确手术应激史。"_s,
      u"应激相关休止期脱发表现，锥形新生短发多。"_s}},
    {u"休止期脱发"_s,
     {u"非瘢痕性"_s,
      {u"short_vellus"_s},
      {u"short_vellus"_s},
      {u"short_vellus"_s},
      {},
      u"无毛干毛囊开口、大量锥形新生短发；细发比例＜20%（与 AGA 鉴别）；拉发试验可弱阳性。"_s,
      u"与雄激素性脱发鉴别：细发比例＜20%。"_s,
      u"无毛干毛囊开口+大量锥形新生短发；细发比例＜20%。"_s}},
};

// The loop variable is a reference, so the address returned is that of the stored group; with a
// copy it would dangle on return. Names are compared exactly and the first match wins.
const SignGroup* find_group(const QString& name) {
  for (const SignGroup& group : SIGN_GROUPS)
    if (group.name == name) return &group;
  return nullptr;
}

// Repeats in `keys` are kept, so a caller that joins two lists must remove duplicates itself if it
// counts signs. If black_dot were deleted, the five expected keys of 斑秃 would come back as at most
// four.
QStringList known_keys(const QStringList& keys) {
  QStringList out;
  for (const QString& key : keys)
    if (DERMOSCOPY_SIGNS.contains(key)) out.append(key);
  return out;
}

// A single find serves as both the test and the read. The name is returned by value, so unlike the
// pointer from find_group it stays usable after the dictionary changes.
QString sign_name(const QString& key) {
  const SignRecord* sign = DERMOSCOPY_SIGNS.find(key);
  return sign ? sign->name : QString();
}

}  // namespace dermoscopy
