// Copying a department's SQLite file onto an empty server database.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/picture_store.h"
#include "core/store/schema.h"
#include "core/store/server_copy.h"
#include "support/temp_home.h"

using namespace store;

namespace {

class ServerCopy : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (!on_server()) GTEST_SKIP() << "runs when the tests run on a database server";
    // The department's file: ids with gaps, a row deleted after the last
    // one (its id is never to be handed out again), texts, reals and nulls.
    Connection c(db_path());
    c.exec_script(QString::fromUtf8(SCHEMA));
    migrate(c);
    c.exec_script(
        "INSERT INTO users (id, username, password, name, role) VALUES (1, 'admin', 'h1', '管理员', 'super_admin'),"
        " (5, 'li', 'h2', '李医生', 'doctor');"
        "INSERT INTO patients (id, patient_no, name, habits) VALUES (3, 'M3', '张三', 'it''s'), (7, 'M7', '李四', "
        "NULL),"
        " (9, 'M9', '王五', '');"
        "DELETE FROM patients WHERE id = 9;"
        "INSERT INTO detections (patient_id, visit_date, follicle_density, signs_json) VALUES"
        " (3, '2024-01-02', 1.1, '{\"black_dot\": 1}'), (7, NULL, 0.30000000000000004, NULL);"
        "INSERT INTO cards (id, patient_id, total, remaining) VALUES (2, 7, 10, 9);"
        "INSERT INTO card_verifications (card_id, operator, remaining_after) VALUES (2, '张护士', 9);");
  }

  static QByteArray file_hash() {
    QFile f(db_path());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
  }
};

qint64 count(const QString& from) {
  return query("SELECT COUNT(*) AS n FROM " + from).front().integer("n").value_or(-1);
}

}  // namespace

TEST_F(ServerCopy, EveryRowArrivesWithItsIdAndTheTablesAgree) {
  const QByteArray before = file_hash();
  const CopyReport report = copy_to_server(db_path(), {});
  EXPECT_TRUE(report.copied);
  ASSERT_EQ(report.tables.size(), 21u);
  for (const TableCopy& t : report.tables) EXPECT_TRUE(t.matches()) << t.table.toStdString();
  EXPECT_EQ(report.tables[0].table, "users");
  EXPECT_EQ(report.tables[0].server_rows, 2);  // the seeded accounts gave way
  EXPECT_EQ(report.tables[1].server_rows, 2);
  EXPECT_EQ(file_hash(), before);  // the local file is left as it was

  EXPECT_EQ(query_integers("SELECT id FROM patients ORDER BY id"), (std::vector<qint64>{3, 7}));
  EXPECT_EQ(query("SELECT habits FROM patients WHERE id = 3").front().text("habits"), "it's");
  EXPECT_EQ(query("SELECT follicle_density FROM detections ORDER BY id").back().real("follicle_density"),
            0.30000000000000004);
  EXPECT_EQ(query("SELECT username FROM users WHERE id = 5").front().text("username"), "li");
  EXPECT_EQ(count("projects"), 0);  // the file had none; the seeded ones are gone
  // New rows continue after every id the file handed out, the deleted one too.
  EXPECT_EQ(execute("INSERT INTO patients (patient_no, name) VALUES ('N1', '新')"), 10);
  EXPECT_EQ(execute("INSERT INTO users (username, password, name, role) VALUES ('n', 'h', 'n', 'nurse')"), 6);
  // A start of the program on the server seeds nothing over the copy.
  init_db();
  EXPECT_EQ(count("users"), 3);
}

TEST_F(ServerCopy, AServerDatabaseHoldingPatientsIsRefusedAndKeptAsItIs) {
  copy_to_server(db_path(), {});
  execute("UPDATE patients SET name = '改过' WHERE id = 3");
  EXPECT_THROW(copy_to_server(db_path(), {}), CopyRefused);
  EXPECT_EQ(query("SELECT name FROM patients WHERE id = 3").front().text("name"), "改过");
  EXPECT_EQ(count("patients"), 2);
}

TEST_F(ServerCopy, PicturesOfTheImageFolderComeIntoTheirRowsAndTheServerConfirmsTheirHashes) {
  ASSERT_TRUE(make_private_dir(image_dir()));
  const auto file = [](const QString& name, const QByteArray& bytes) {
    const QString path = image_dir() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  };
  const QByteArray photo(150'000, 'p'), report(20'000, 'r');
  {
    Connection c(db_path());
    c.execute("INSERT INTO images (id, patient_id, image_path) VALUES (4, 3, ?)", {file("p3_1.jpg", photo)});
    c.execute("INSERT INTO images (id, patient_id, image_path) VALUES (6, 3, ?)", {image_dir() + "/p3_gone.jpg"});
    c.execute("INSERT INTO report_images (id, patient_id, image_path) VALUES (2, 7, ?)",
              {file("report_7_1.png", report)});
  }
  const CopyReport r = copy_to_server(db_path(), [](const QByteArray& b) { return "t" + b.left(3); });
  ASSERT_TRUE(r.copied);
  ASSERT_EQ(r.pictures.size(), 2u);
  EXPECT_EQ(r.pictures[0].table, "images");
  EXPECT_EQ(r.pictures[0].copied, 1);
  EXPECT_EQ(r.pictures[0].missing, 1);
  EXPECT_EQ(r.pictures[0].confirmed, 1);
  EXPECT_EQ(r.pictures[1].confirmed, 1);
  const auto rows = query_bytes("SELECT CAST(id AS TEXT), picture, picture_sha256, thumbnail FROM images ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], photo);
  EXPECT_EQ(rows[0][2], QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(rows[0][3], "tppp");
  EXPECT_TRUE(rows[1][1].isNull());  // its file was missing: the row alone, as it was
  EXPECT_EQ(query_bytes("SELECT picture FROM report_images WHERE id = 2")[0][0], report);
}
