// Pictures on the server seen from two workstations: a photo uploaded at
// one desk shows in the other's gallery, from its thumbnail, with neither
// sharing a file.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include "core/store/db.h"
#include "support/bad_pictures.h"
#include "support/workstation.h"

namespace {

// Whether the gallery cell of the image shows a picture (its thumbnail
// decoded and set), and its size.
const bool registered = add_workstation_command(
    QStringLiteral("thumbnail"), [](WorkstationContext& c, const QStringList& a) -> nlohmann::json {
      const auto* thumb = qobject_cast<const QLabel*>(c.widget(QStringLiteral("img_thumb_%1").arg(a.value(0))));
      if (!thumb || thumb->pixmap().isNull()) return nullptr;
      return {thumb->pixmap().width(), thumb->pixmap().height()};
    });

using Workstations = TwoWorkstations;

TEST_F(Workstations, APhotoUploadedAtOneDeskShowsInTheOthersGallery) {
  ASSERT_TRUE(registered);
  ASSERT_TRUE(a && b && a->running() && b->running());
  const qint64 id =
      store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES ('M20260101000009', '孙九')"));
  for (Workstation* w : {a.get(), b.get()}) {
    w->show_panel(QStringLiteral("建档"));
    w->choose_patient(id);
  }
  // A camera photo in a folder only the first desk has.
  QTemporaryDir desk;
  const QString photo = QDir(desk.path()).filePath(QStringLiteral("scalp.jpg"));
  ASSERT_TRUE(bad_pictures::scene(1600, 1200).save(photo, "JPEG", 90));
  a->answer(photo);
  a->answer(QStringLiteral("皮肤镜"));
  a->answer(QString());
  a->click(QStringLiteral("btn_upload"));
  const std::vector<ui::DialogCall> shown = a->dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, QStringLiteral("影像已归档"));
  const std::vector<qint64> images = store::query_integers(QStringLiteral("SELECT id FROM images"));
  ASSERT_EQ(images.size(), 1u);
  const QString image = QString::number(images[0]);

  // The other desk, untouched, shows it from the server.
  nlohmann::json size;
  EXPECT_TRUE(Workstation::wait_until([&] {
    if (!b->send(QStringLiteral("exists"), {QStringLiteral("img_thumb_") + image}).get<bool>()) return false;
    size = b->send(QStringLiteral("thumbnail"), {image});
    return !size.is_null();
  }));
  ASSERT_TRUE(size.is_array());
  // The 4:3 photo, fitted into the cell.
  EXPECT_NEAR(size[0].get<double>() / size[1].get<double>(), 4.0 / 3.0, 0.02);
  EXPECT_EQ(b->text(QStringLiteral("img_type_") + image), QStringLiteral("皮肤镜"));
}

}  // namespace
