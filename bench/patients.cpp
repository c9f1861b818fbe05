/*
 * Fills the patients table with drawn people, one insert per id, all from one generator with a
 * fixed seed. The id also decides the gender, odd male and even female, and the base of the case
 * number's time. Adding or moving a draw changes the rows after it.
 */
#include "patients.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

#include "core/store/db.h"

namespace bench {

namespace {

const QString SURNAMES = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘");
const QString GIVEN = QStringLiteral(
    "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华玉萍红娥玲芬燕彩春菊兰凤洁梅琳素云莲真环雪荣爱妹");

}  // namespace

void write_patients(int count) {
  QRandomGenerator rng(26);
  store::transaction([&](store::Connection& c) {
    for (int i = 1; i <= count; ++i) {
      QString name = SURNAMES.at(rng.bounded(SURNAMES.size()));
      for (int k = 0, n = 1 + int(rng.bounded(2)); k < n; ++k) name += GIVEN.at(rng.bounded(GIVEN.size()));
      // 0 to 29999 days: births from 1940-01-01 to 2022-02-18.
      const QDate birth = QDate(1940, 1, 1).addDays(rng.bounded(30000));
      // Steps of 1500 s outrun the jitter of at most 899 s, so the times rise with i, at least 601
      // s apart. Patient 1 with jitter 0 gets M20190101082500.
      const QString no = QStringLiteral("M%1").arg(QDateTime(QDate(2019, 1, 1), QTime(8, 0))
                                                       .addSecs(qint64(i) * 1500 + rng.bounded(900))
                                                       .toString(QStringLiteral("yyyyMMddHHmmss")));
      const QString phone =
          QStringLiteral("1%1%2").arg(3 + rng.bounded(7)).arg(rng.bounded(1000000000), 9, 10, QLatin1Char('0'));
      // 6 + 8 + 3 + 1 = 18 characters. The last is drawn, not computed from the others.
      const QString id_card = QStringLiteral("%1%2%3%4")
                                  .arg(110000 + rng.bounded(550000))
                                  .arg(birth.toString(QStringLiteral("yyyyMMdd")))
                                  .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
                                  .arg(rng.bounded(11) == 10 ? QStringLiteral("X") : QString::number(rng.bounded(10)));
      c.execute(QStringLiteral("INSERT INTO patients (id, patient_no, name, gender, birth_date, phone, id_card, "
                               "status) VALUES (?,?,?,?,?,?,?,'active')"),
                {i, no, name, i % 2 ? QStringLiteral("男") : QStringLiteral("女"),
                 birth.toString(QStringLiteral("yyyy-MM-dd")), phone, id_card});
    }
  });
}

}  // namespace bench
