/*
 * Builds the built-in dictionary from constant tables and keeps it twice: BUILTIN, which stays as
 * built, and current, the copy that edits change. The constants are grouped, diseases under their
 * category and signs under their group, and builtin() spreads each group over the tables that need
 * it. The public names are references into current, so a change made through edit_tables() shows
 * through them at once. Everything is filled during static initialisation from top to bottom, the
 * constants, BUILTIN, current and then the references, so these definitions cannot be reordered
 * freely.
 */
#include "core/dictionary/dictionary_tables.h"

#include <utility>

#include "core/dictionary/dictionary_edit.h"

namespace dictionary {

using namespace Qt::Literals::StringLiterals;

namespace {

// Built-in contents, kept apart so that the live tables can be put back.

// The built-in diseases by category, in display order: the disease list
// takes their names, the category table each with its category.
const std::vector<std::pair<QString, QStringList>> BUILTIN_DISEASES_BY_CATEGORY = {
    {u"非瘢痕性"_s,
     {u"雄激素性脱发"_s, u"斑秃"_s, u"休止期脱发"_s, u"脂溢性皮炎伴脱发"_s, u"毛发早衰"_s, u"术后脱发"_s, u"拔毛癖"_s,
      u"梅毒脱发"_s}},
    {u"感染相关"_s, {u"头癣"_s}},
    {u"瘢痕性"_s,
     {u"盘状红斑狼疮(DLE)"_s, u"毛发扁平苔藓"_s, u"经典型假性斑秃"_s, u"脱发性毛囊炎"_s, u"脓肿穿凿性毛囊周围炎"_s}},
};

// Each entry follows the field order of Plan: name, disease, stage, items. The disease is tied to
// the disease list by its text alone, so it must be spelled exactly as in
// BUILTIN_DISEASES_BY_CATEGORY, brackets included, as in "盘状红斑狼疮(DLE)". The 16 plans cover all 14
// built-in diseases: "雄激素性脱发" and "斑秃" have two each, the others one.
const std::vector<Plan> BUILTIN_PLAN_LIBRARY = {
    {u"雄激素性脱发-男性标准方案"_s, u"雄激素性脱发"_s, u"进展期"_s,
     u"口服非那雄胺1mg qd；外用5%米诺地尔bid；激光生发帽每周3次；每3月复查皮肤镜"_s},
    {u"雄激素性脱发-女性标准方案"_s, u"雄激素性脱发"_s, u"进展期"_s,
     u"外用2%米诺地尔bid；螺内酯口服（备选）；头皮控油护理每月1次；每3月复查"_s},
    {u"斑秃-进展期方案"_s, u"斑秃"_s, u"进展期"_s,
     u"局部皮损内注射糖皮质激素；外用米诺地尔5%；准分子激光；心理疏导；每2周随访"_s},
    {u"斑秃-稳定期方案"_s, u"斑秃"_s, u"稳定期"_s, u"外用米诺地尔维持；微针联合治疗每月1次；每1-3月随访"_s},
    {u"休止期脱发-常规方案"_s, u"休止期脱发"_s, u"稳定期"_s,
     u"去除诱因（营养/压力/产后）；复合维生素补充；温和洗护；每1月随访至恢复"_s},
    {u"脂溢性皮炎伴脱发方案"_s, u"脂溢性皮炎伴脱发"_s, u"急性期"_s,
     u"抗真菌洗剂（酮康唑）；外用糖皮质激素短期；控油抗炎护理；每2周随访"_s},
    {u"毛发早衰-养护方案"_s, u"毛发早衰"_s, u"养护期"_s,
     u"头皮抗衰护理每月1次；口服抗氧化复合营养素；低能量激光；每3月随访"_s},
    {u"术后脱发-恢复方案"_s, u"术后脱发"_s, u"稳定期"_s, u"营养支持；外用米诺地尔；术后3/6/12月随访；作息调理指导"_s},
    {u"头癣-抗真菌方案"_s, u"头癣"_s, u"急性期"_s,
     u"口服抗真菌（灰黄霉素/特比萘芬/伊曲康唑，遵医嘱）；外用抗真菌洗剂（酮康唑/二硫化硒）；剃短毛发、煮沸消毒梳具用品；避免共用；每2周随访至真菌镜检阴性"_s},
    {u"拔毛癖-行为干预方案"_s, u"拔毛癖"_s, u"进展期"_s,
     u"认知行为治疗(CBT)为主；行为阻断训练（戴帽/手套）；家庭支持与环境干预；局部外用米诺地尔促再生；每2-4周随访"_s},
    {u"梅毒脱发-驱梅方案"_s, u"梅毒脱发"_s, u"急性期"_s,
     u"驱梅治疗（苄星青霉素肌注，青霉素过敏改多西环素，遵医嘱）；按性病规范随访复查 RPR/TPPA；脱发多随驱梅治疗恢复；每4周随访"_s},
    {u"毛发扁平苔藓-抗炎方案"_s, u"毛发扁平苔藓"_s, u"进展期"_s,
     u"外用/皮损内糖皮质激素 + 钙调磷酸酶抑制剂（他克莫司）；口服羟氯喹或维A酸类（遵医嘱）；头皮防晒、避免牵拉；每2-4周随访，监测瘢痕进展"_s},
    {u"盘状红斑狼疮(DLE)-免疫调节方案"_s, u"盘状红斑狼疮(DLE)"_s, u"进展期"_s,
     u"严格避光防晒；外用糖皮质激素/钙调磷酸酶抑制剂；口服羟氯喹（必要时免疫抑制剂，遵医嘱）；皮损内注射；每4周随访，警惕瘢痕性秃发与恶变"_s},
    {u"经典型假性斑秃-维持方案"_s, u"经典型假性斑秃"_s, u"稳定期"_s,
     u"瘢痕性、毛囊不可逆，以延缓进展为主；外用米诺地尔+低能量激光维持周边；评估毛发移植可行性（局限者）；每3月随访；加强心理支持"_s},
    {u"脓肿穿凿性毛囊周围炎-抗感染方案"_s, u"脓肿穿凿性毛囊周围炎"_s, u"进展期"_s,
     u"口服抗生素（克林霉素/利福平）；中重度予异维A酸（遵医嘱）；外用抗菌洗剂+温敷；脓肿形成切开引流；每2-4周随访，晚期瘢痕管理"_s},
    {u"脱发性毛囊炎-控炎方案"_s, u"脱发性毛囊炎"_s, u"进展期"_s,
     u"口服抗生素（利福平+克林霉素）抑制炎症；外用氯己定/抗生素洗剂；皮损内注射糖皮质激素；避免刺激与牵拉；每2-4周随访，防瘢痕扩展"_s},
};

// Copied as it stands into Tables::medications. No step here drops duplicates, so a name entered
// twice would break the rule that the list has none.
const QStringList BUILTIN_MEDICATIONS = {u"非那雄胺"_s,
                                         u"螺内酯"_s,
                                         u"米诺地尔"_s,
                                         u"糖皮质激素"_s,
                                         u"酮康唑"_s,
                                         u"特比萘芬"_s,
                                         u"伊曲康唑"_s,
                                         u"苄星青霉素"_s,
                                         u"羟氯喹"_s,
                                         u"异维A酸"_s,
                                         u"克林霉素"_s,
                                         u"利福平"_s,
                                         u"复合维生素/抗氧化营养素"_s,
                                         u"他克莫司"_s};

// Where an item has a frequency, as in "微针联合治疗每月1次", it is part of the item's text and not a field
// of its own.
const QStringList BUILTIN_PHYSIO_ITEMS = {u"激光生发帽每周3次"_s,   u"准分子激光"_s, u"低能量激光（LLLT）"_s,
                                          u"微针联合治疗每月1次"_s, u"头皮熏蒸"_s,   u"头皮抗衰/控油护理每月1次"_s};

const QStringList BUILTIN_NURSING_ITEMS = {
    u"头皮控油抗炎护理"_s,      u"温和洗护指导"_s,        u"行为阻断训练（戴帽/手套，拔毛癖）"_s,
    u"认知行为治疗(CBT)随访"_s, u"严格避光防晒（DLE）"_s, u"煮沸消毒梳具用品（头癣）"_s};

// One built-in sign; its category is the group that lists it.
struct BuiltinSign {
  // Ties the record in Tables::signs to the entry in its group's key list, so it must be unique
  // across all groups, not just within one.
  QString key;
  QString name;
  QString definition;
  QString typical_diseases;
};

// The built-in signs by group, in dictionary order: the sign dictionary
// takes each with its group as its category, the groups their keys.
const std::vector<std::pair<QString, std::vector<BuiltinSign>>> BUILTIN_SIGNS_BY_GROUP = {
    {u"毛干形态"_s,
     {
         {u"exclamation_hair"_s, u"感叹号发"_s,
          u"毛发近头皮处逐渐变细、形成上粗下细的感叹号形态，与毛囊营养不良有关。"_s,
          u"斑秃（特征性/诊断意义，多见于急性脱发过程）"_s},
         {u"broken_hair"_s, u"断发"_s, u"在离皮面一定距离处离断；残端卷曲或分叉是拔毛癖的特征性表现。"_s,
          u"斑秃、拔毛癖、梅毒脱发、头癣、脱发性毛囊炎"_s},
         {u"vellus_hair"_s, u"毳毛"_s, u"直径均一、色素较浅、细软的短毛发。"_s, u"非瘢痕性脱发常见（毛囊微小化）"_s},
         {u"short_vellus"_s, u"短毳毛(<10mm)"_s,
          u"营养不良性或新生毛发，呈上细下粗锥形、色素上浅下深，可最终生长为终毛。"_s,
          u"斑秃（增多）、急性休止期脱发（最常见）"_s},
         {u"comma_hair"_s, u"逗号发"_s, u"状似逗号的发干。"_s, u"头癣"_s},
         {u"circle_hair"_s, u"圈状发/螺旋状发"_s, u"类似圆圈或开瓶塞螺旋状起子。"_s, u"斑秃病情恢复时"_s},
         {u"monilethrix"_s, u"念珠状发"_s, u"毛干呈串珠状，发生于毛干遗传性疾病，易造成断发。"_s, u"毛干遗传性疾病"_s},
         {u"hair_thickness_uneven"_s, u"毛干粗细不一"_s,
          u"同一视野内终毛直径粗细差异显著，存在大量直径变细（<0.06mm）的毛干，是毛囊微小化的核心指征。"_s,
          u"雄激素性脱发（典型）、毛发早衰"_s},
     }},
    {u"毛囊开口"_s,
     {
         {u"yellow_dot"_s, u"黄点征"_s, u"位于毛囊单位中央，主要为毛囊口漏斗部扩大、角质和皮脂聚集的结果。"_s,
          u"斑秃（敏感性指标）、雄激素性脱发（进展期）"_s},
         {u"black_dot"_s, u"黑点征"_s, u"毛干在皮面水平齐根离断后遗留、滞留于毛囊口尚未排出。"_s,
          u"斑秃（特异性）、拔毛癖、梅毒脱发、脓肿穿凿性毛囊周围炎"_s},
         {u"follicular_red_dot"_s, u"毛囊周红点征"_s, u"毛囊周围毛细血管扩张性红斑。"_s,
          u"红斑狼疮（DLE）脱发活动期特点"_s},
         {u"perifollicular_keratosis"_s, u"毛周角化过度"_s, u"毛囊周棘状突起。"_s, u"多种脱发伴毛囊周改变"_s},
         {u"perifollicular_halo"_s, u"毛周褐色晕(毛囊周征)"_s,
          u"毛囊口周围略凹陷的褐色晕，往往发生于雄激素性脱发早期。"_s, u"雄激素性脱发（早期）"_s},
         {u"tufted_hair"_s, u"簇状发"_s, u"数个或数十个毛干共用一个毛囊开口，常因毛囊受破坏导致。"_s,
          u"脱发性毛囊炎"_s},
         {u"hair_shaft_count_reduced"_s, u"毛囊单位毛干数减少"_s,
          u"同一毛囊单位的毛干数目减少，女性患者表现尤为突出。"_s,
          u"女性雄激素性脱发（为主），严重者伴无毛干毛囊开口"_s},
         {u"follicular_opening_lost"_s, u"毛囊开口消失"_s,
          u"皮面光滑、毛囊单位开口不可见，为永久性（瘢痕性）秃发的标志。"_s,
          u"DLE、毛发扁平苔藓、经典型假性斑秃、脱发性毛囊炎(晚期)、脓肿穿凿(晚期)"_s},
     }},
    {u"皮面结构"_s,
     {
         {u"white_dot"_s, u"白点征"_s, u"可能为汗腺或皮脂腺结构，病理基础尚有争议。"_s, u"毛发扁平苔藓（晚期）"_s},
         {u"pigment_network"_s, u"色素性网状结构"_s, u"毛发稀疏的头顶部由日晒引起的色素网络。"_s,
          u"女性型脱发（头顶）"_s},
         {u"brown_gray"_s, u"褐灰色征/灰褐色征"_s, u"可能为色素失禁所致。"_s, u"毛发扁平苔藓"_s},
         {u"scale"_s, u"鳞屑"_s, u"头皮鳞屑。"_s, u"DLE、毛发扁平苔藓、脂溢性皮炎伴脱发等"_s},
         {u"crust"_s, u"痂皮/血痂"_s, u"出血后形成的血痂或痂皮。"_s, u"拔毛癖、脱发性毛囊炎"_s},
         {u"pustule"_s, u"脓疱"_s, u"毛囊周围脓疱。"_s, u"拔毛癖（继发感染）、脱发性毛囊炎"_s},
         {u"follicular_plug"_s, u"毛囊角栓"_s, u"毛囊口角质栓。"_s,
          u"DLE、毛发扁平苔藓、脱发性毛囊炎、脓肿穿凿性毛囊周围炎"_s},
     }},
    {u"毛细血管"_s,
     {
         {u"cap_dilation"_s, u"毛囊间毛细血管扩张"_s, u"毛囊间毛细血管扩张、显露（皮表光滑萎缩时更明显）。"_s,
          u"脱发性毛囊炎、瘢痕性脱发"_s},
     }},
};

// The built-in contents, member by member.
Tables builtin() {
  Tables t;
  // The nested walk sets the display order: the eight "非瘢痕性" diseases come first, then "头癣", then
  // the five "瘢痕性" ones. Moving a category or a disease in the constant therefore moves it in the
  // list, and whatever stands first there becomes the disease of a newly added plan.
  for (const auto& [category, diseases] : BUILTIN_DISEASES_BY_CATEGORY)
    for (const QString& disease : diseases) {
      t.disease_types.append(disease);
      // Filled in the same pass as the list above, so at the start every listed disease has a
      // category; later edits need not keep it that way.
      t.disease_category.insert_or_assign(disease, category);
    }
  t.medications = BUILTIN_MEDICATIONS;
  t.plan_library = BUILTIN_PLAN_LIBRARY;
  for (const auto& [group, signs] : BUILTIN_SIGNS_BY_GROUP) {
    SignGroup listed{group, {}};
    for (const BuiltinSign& sign : signs) {
      // The braces follow the field order of SignRecord: category, name, definition, typical
      // diseases. All four are QString, so a swapped pair would still compile. The sign
      // "comma_hair", for instance, is stored with the category "毛干形态" and the name "逗号发".
      t.signs.insert_or_assign(sign.key, {group, sign.name, sign.definition, sign.typical_diseases});
      listed.keys.append(sign.key);
    }
    // The group is moved in only after its keys are complete; a fresh one is made on each pass, so
    // nothing reads the moved-from object.
    t.sign_groups.push_back(std::move(listed));
  }
  t.physio_items = BUILTIN_PHYSIO_ITEMS;
  t.nursing_items = BUILTIN_NURSING_ITEMS;
  return t;
}

// Runs builtin() during static initialisation and so must stay below the constants it reads:
// within one source file such objects are initialised in the order of their definitions, and a
// constant defined further down would still be empty here.
const Tables BUILTIN = builtin();

// The one dictionary of the process.
Tables current = BUILTIN;

}  // namespace

const Tables& builtin_tables() { return BUILTIN; }

// The way to change the live tables. Assigning to a member, or to the whole object, replaces
// contents but leaves the members where they are, so the references below stay valid. Pointers and
// iterators to elements inside a table carry no such promise across an edit.
Tables& edit_tables() { return current; }

// Bound to the members of the one object, before any other initialisation.
const QStringList& DISEASE_TYPES = current.disease_types;
const util::OrderedMap<QString>& DISEASE_CATEGORY = current.disease_category;
const std::vector<Plan>& PLAN_LIBRARY = current.plan_library;
const QStringList& MEDICATIONS = current.medications;
const QStringList& PHYSIO_ITEMS = current.physio_items;
const QStringList& NURSING_ITEMS = current.nursing_items;
const util::OrderedMap<SignRecord>& DERMOSCOPY_SIGNS = current.signs;
const std::vector<SignGroup>& SIGN_GROUPS = current.sign_groups;

}  // namespace dictionary
