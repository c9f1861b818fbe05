// The automatic registration's side in the program: the work itself is done
// by the module folivra_alignment.so (registration.cpp with OpenCV), loaded
// the first time a pair is registered, so that start-up never loads OpenCV.
#include "core/alignment/alignment.h"
#include "core/store/modules.h"

namespace alignment {

#ifdef FOLIVRA_HAS_OPENCV
bool automatic_available() { return true; }

Registration register_pair(const GreyView& first, const GreyView& second) {
  using Entry = void (*)(const GreyView*, const GreyView*, Registration*);
  Entry entry = nullptr;
  try {
    entry = store::library_function<Entry>(
        store::own_module(QStringLiteral("folivra_alignment.so"), QStringLiteral("自动对齐组件 folivra_alignment.so")),
        "folivra_register_pair");
  } catch (const store::ModuleMissing& e) {
    return {std::nullopt, 0, QStringLiteral("无法自动对齐：%1\n请手动选取对应点").arg(QString::fromUtf8(e.what()))};
  }
  Registration out;
  entry(&first, &second, &out);
  return out;
}
#else
bool automatic_available() { return false; }

Registration register_pair(const GreyView&, const GreyView&) { return {std::nullopt, 0, QString::fromUtf8(REFUSAL)}; }
#endif

}  // namespace alignment
