/*
 * Runs the copy to the server from the command line and reports it: the tables, the pictures, the
 * verdict, then the dictionary file. Reports go to stdout, failures to stderr with exit status 1.
 * The dictionary step is reached only once the records are copied, so its failure gives 1 without
 * undoing them here.
 */
#include "app/copy_command.h"

#include <QString>
#include <cstdio>

#include "core/dictionary/dictionary_store.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/server_copy.h"
#include "gui/pictures/picture.h"

namespace {

void say(FILE* to, const QString& text) {
  std::fputs(text.toUtf8().constData(), to);
  std::fputc('\n', to);
}

}  // namespace

int run_copy_to_server() {
  store::CopyReport report;
  try {
    report = store::copy_to_server(store::db_path(), pictures::make_thumbnail);
  } catch (const store::ServerUnreachable& e) {
    // Has a handler of its own so that the host and the detail reach the message.
    say(stderr, QStringLiteral("无法连接数据库服务器：%1\n%2").arg(e.host(), e.detail()));
    return 1;
  } catch (const std::exception& e) {
    say(stderr, QStringLiteral("复制失败：%1").arg(QString::fromUtf8(e.what())));
    return 1;
  }
  say(stdout, QStringLiteral("%1 %2 %3 %4")
                  .arg(QStringLiteral("表"), -20)
                  .arg(QStringLiteral("本地行数"), 10)
                  .arg(QStringLiteral("服务器行数"), 10)
                  .arg(QStringLiteral("校验和")));
  // Counted on the server's side, for the closing line.
  qint64 rows = 0;
  for (const store::TableCopy& t : report.tables) {
    rows += t.server_rows;
    // A table that differs also shows the local checksum, next to the server's in the column
    // before.
    say(stdout, QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(t.table, -20)
                    .arg(t.local_rows, 10)
                    .arg(t.server_rows, 10)
                    .arg(t.server_sum)
                    .arg(t.matches() ? QStringLiteral("一致") : QStringLiteral("不一致（本地 %1）").arg(t.local_sum)));
  }
  for (const store::PictureCopy& p : report.pictures)
    say(stdout, QStringLiteral("%1 影像 %2 张已复制，服务器哈希一致 %3 张%4")
                    .arg(p.table, -20)
                    .arg(p.copied)
                    .arg(p.confirmed)
                    .arg(p.missing ? QStringLiteral("；%1 张的文件缺失，仅复制记录").arg(p.missing) : QString()));
  // The lines above are printed either way, so an undone copy still shows which table differs.
  if (!report.copied) {
    say(stderr, QStringLiteral("复制失败：服务器上的数据与本地数据库不一致，已全部撤销；本地数据库未改动。"));
    return 1;
  }
  say(stdout, QStringLiteral("复制完成：%1 张表，共 %2 行，行数与校验和均一致；本地数据库未改动。")
                  .arg(report.tables.size())
                  .arg(rows));
  // The dictionary edits go with the records, unless the server has a
  // dictionary of its own already.
  try {
    // Only an exception makes this step fail: no file, a refused file and a server with its own
    // dictionary still end with 0.
    switch (dict_store::copy_file_to_server()) {
      case dict_store::FileCopy::copied:
        say(stdout, QStringLiteral("字典：已把 dictionaries.json 复制到服务器。"));
        break;
      case dict_store::FileCopy::no_file:
        say(stdout, QStringLiteral("字典：本地没有 dictionaries.json，服务器使用内置字典。"));
        break;
      case dict_store::FileCopy::refused:
        // The program on SQLite would not have taken it either.
        say(stdout, QStringLiteral("字典：本地 dictionaries.json 无法采用，未复制；服务器使用内置字典。"));
        break;
      case dict_store::FileCopy::server_has_one:
        say(stdout, QStringLiteral("字典：服务器上已有字典，未复制 dictionaries.json。"));
        break;
    }
  } catch (const std::exception& e) {
    say(stderr, QStringLiteral("字典复制失败：%1").arg(QString::fromUtf8(e.what())));
    return 1;
  }
  return 0;
}
