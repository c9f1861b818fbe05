#include "core/reference/reference_tables.h"

namespace reference {

using namespace Qt::Literals::StringLiterals;

namespace {

// Built-in contents, kept apart so that the live tables can be put back.
const QStringList BUILTIN_DISEASE_TYPES = {
    u"雄激素性脱发"_s, u"斑秃"_s,
    u"休止期脱发"_s,   u"脂溢性皮炎伴脱发"_s,
    u"毛发早衰"_s,     u"术后脱发"_s,
    u"拔毛癖"_s,       u"梅毒脱发"_s,
    u"头癣"_s,         u"盘状红斑狼疮(DLE)"_s,
    u"毛发扁平苔藓"_s, u"经典型假性斑秃"_s,
    u"脱发性毛囊炎"_s, u"脓肿穿凿性毛囊周围炎"_s,
};

const OrderedMap<QString> BUILTIN_DISEASE_CATEGORY = {
    {u"雄激素性脱发"_s, u"非瘢痕性"_s}, {u"斑秃"_s, u"非瘢痕性"_s},
    {u"休止期脱发"_s, u"非瘢痕性"_s},   {u"脂溢性皮炎伴脱发"_s, u"非瘢痕性"_s},
    {u"毛发早衰"_s, u"非瘢痕性"_s},     {u"术后脱发"_s, u"非瘢痕性"_s},
    {u"拔毛癖"_s, u"非瘢痕性"_s},       {u"梅毒脱发"_s, u"非瘢痕性"_s},
    {u"头癣"_s, u"感染相关"_s},         {u"盘状红斑狼疮(DLE)"_s, u"瘢痕性"_s},
    {u"毛发扁平苔藓"_s, u"瘢痕性"_s},   {u"经典型假性斑秃"_s, u"瘢痕性"_s},
    {u"脱发性毛囊炎"_s, u"瘢痕性"_s},   {u"脓肿穿凿性毛囊周围炎"_s, u"瘢痕性"_s},
};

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

const QStringList BUILTIN_PHYSIO_ITEMS = {u"激光生发帽每周3次"_s,   u"准分子激光"_s, u"低能量激光（LLLT）"_s,
                                          u"微针联合治疗每月1次"_s, u"头皮熏蒸"_s,   u"头皮抗衰/控油护理每月1次"_s};

const QStringList BUILTIN_NURSING_ITEMS = {
    u"头皮控油抗炎护理"_s,      u"温和洗护指导"_s,        u"行为阻断训练（戴帽/手套，拔毛癖）"_s,
    u"认知行为治疗(CBT)随访"_s, u"严格避光防晒（DLE）"_s, u"煮沸消毒梳具用品（头癣）"_s};

}  // namespace

QStringList DISEASE_TYPES = BUILTIN_DISEASE_TYPES;
OrderedMap<QString> DISEASE_CATEGORY = BUILTIN_DISEASE_CATEGORY;

const QStringList GRADE_LEVELS = {u"轻度"_s, u"中度"_s, u"重度"_s};
const QStringList STAGES = {u"急性期"_s, u"进展期"_s, u"稳定期"_s, u"养护期"_s};
const QStringList ALOPECIA_AREAS = {u"头顶"_s, u"发际线"_s, u"额角"_s, u"颞部"_s, u"枕部"_s, u"弥漫性"_s, u"斑片状"_s};

std::vector<Plan> PLAN_LIBRARY = BUILTIN_PLAN_LIBRARY;

QStringList MEDICATIONS = BUILTIN_MEDICATIONS;
QStringList PHYSIO_ITEMS = BUILTIN_PHYSIO_ITEMS;
QStringList NURSING_ITEMS = BUILTIN_NURSING_ITEMS;
const QStringList FOLLOWUP_ITEMS = {u"每1月随访至恢复"_s,        u"每2周随访"_s,        u"每3月复查皮肤镜"_s,
                                    u"每4周随访（梅毒/狼疮）"_s, u"术后3/6/12月随访"_s, u"每1-3月随访（斑秃维持）"_s,
                                    u"每3月随访（养护）"_s};

// The groups hold references, so the drug group and MEDICATIONS are one list.
const std::array<PlanDetailGroup, 4> PLAN_DETAIL_OPTIONS = {{
    {DETAIL_GROUP_DRUGS, MEDICATIONS},
    {DETAIL_GROUP_PHYSIO, PHYSIO_ITEMS},
    {DETAIL_GROUP_NURSING, NURSING_ITEMS},
    {DETAIL_GROUP_FOLLOWUP, FOLLOWUP_ITEMS},
}};

const std::array<DetectionMetric, 7> DETECTION_METRICS = {{
    {u"follicle_density"_s, u"毛囊密度(个/cm²)"_s, 0, 200},
    {u"hair_thickness"_s, u"毛发直径(μm)"_s, 0, 120},
    {u"vellus_ratio"_s, u"毳毛占比(%)"_s, 0, 100},
    {u"oil"_s, u"头皮油脂(0-4级)"_s, 0, 4},
    {u"inflammation"_s, u"炎症程度(0-4级)"_s, 0, 4},
    {u"scale"_s, u"鳞屑程度(0-4级)"_s, 0, 4},
    {u"atrophy"_s, u"毛囊萎缩(%)"_s, 0, 100},
}};

QString category_of(const QString& disease) { return DISEASE_CATEGORY.value(disease); }

const Plan* find_plan(const QString& name) {
  for (const Plan& plan : PLAN_LIBRARY)
    if (plan.name == name) return &plan;
  return nullptr;
}

const QStringList* plan_detail_items(const QString& group) {
  for (const PlanDetailGroup& g : PLAN_DETAIL_OPTIONS)
    if (g.name == group) return &g.items;
  return nullptr;
}

void reset_reference_tables() {
  DISEASE_TYPES = BUILTIN_DISEASE_TYPES;
  DISEASE_CATEGORY = BUILTIN_DISEASE_CATEGORY;
  PLAN_LIBRARY = BUILTIN_PLAN_LIBRARY;
  MEDICATIONS = BUILTIN_MEDICATIONS;
  PHYSIO_ITEMS = BUILTIN_PHYSIO_ITEMS;
  NURSING_ITEMS = BUILTIN_NURSING_ITEMS;
}

}  // namespace reference
