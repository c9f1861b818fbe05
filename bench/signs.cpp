/*
 * Adds each numbered sign under its key and name, then saves its group, name and texts under the
 * same key; the index modulo the number of groups deals the groups out in turn.
 */
#include "signs.h"

#include <QStringList>

#include "core/dictionary/dictionary_logic.h"
#include "core/dictionary/dictionary_store.h"

namespace bench {

void add_extra_signs(int count) {
  const QStringList categories = dict_store::SIGN_CATEGORIES;
  for (int i = 0; i < count; ++i) {
    const QString key = QStringLiteral("extra_%1").arg(i);
    dictionary::add_sign(key, QStringLiteral("附加征象%1").arg(i));
    dictionary::save_sign(
        key, {categories[i % categories.size()], QStringLiteral("附加征象%1").arg(i),
              QStringLiteral("毛囊口周围略凹陷的褐色晕，往往发生于雄激素性脱发早期，需结合临床与病理综合判断。"),
              QStringLiteral("雄激素性脱发（早期）、毛发早衰")});
  }
}

}  // namespace bench
