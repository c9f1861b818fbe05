#include "core/store/changes.h"

#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "core/store/db.h"
#include "core/store/libpq.h"
#include "core/store/settings.h"

namespace store {
namespace {

// How often a lost listening connection is tried again.
constexpr int RETRY_MS = 2000;

// Each statement's changed rows are in its transition table, read once per
// patient they belong to; a table of no patient's is named alone. The
// column is the trigger's argument, from install_change_notices only.
const char* const NOTE_FUNCTION = R"SQL(
CREATE OR REPLACE FUNCTION folivra_note_change() RETURNS trigger LANGUAGE plpgsql AS $body$
BEGIN
  IF TG_ARGV[0] = '' THEN
    PERFORM pg_notify('folivra_changes', TG_TABLE_NAME);
  ELSE
    EXECUTE format('SELECT pg_notify(''folivra_changes'', %L || '' '' || k::text) '
                   'FROM (SELECT DISTINCT %I AS k FROM changed_rows WHERE %I IS NOT NULL) AS d',
                   TG_TABLE_NAME, TG_ARGV[0], TG_ARGV[0]);
  END IF;
  RETURN NULL;
END
$body$
)SQL";

}  // namespace

std::optional<Change> parse_change(const QString& payload) {
  const QStringList parts = payload.split(QLatin1Char(' '));
  if (parts.isEmpty() || parts.size() > 2 || parts[0].isEmpty()) return std::nullopt;
  Change c{parts[0], std::nullopt};
  if (parts.size() == 2) {
    bool ok = false;
    c.patient_id = parts[1].toLongLong(&ok);
    if (!ok) return std::nullopt;
  }
  return c;
}

void install_change_notices(Connection& conn) {
  conn.exec_script(QString::fromUtf8(NOTE_FUNCTION));
  // The tables without their announcement yet, and the column that names
  // a row's patient (a patient's own id in patients).
  const Records tables = conn.query(QStringLiteral(
      "SELECT t.table_name AS name, "
      "  CASE WHEN t.table_name = 'patients' THEN 'id' "
      "       WHEN EXISTS (SELECT 1 FROM information_schema.columns c WHERE c.table_schema = t.table_schema "
      "                    AND c.table_name = t.table_name AND c.column_name = 'patient_id') THEN 'patient_id' "
      "       ELSE '' END AS patient_column "
      "FROM information_schema.tables t "
      "WHERE t.table_schema = current_schema() AND t.table_type = 'BASE TABLE' AND t.table_name <> 'schema_version' "
      "AND NOT EXISTS (SELECT 1 FROM pg_trigger g WHERE g.tgname = 'folivra_note_insert' "
      "                AND g.tgrelid = (quote_ident(t.table_schema) || '.' || quote_ident(t.table_name))::regclass) "
      "ORDER BY t.table_name"));
  for (const Record& t : tables) {
    // Names come from the server's catalogue, quoted as identifiers.
    const QString table =
        QStringLiteral("\"%1\"").arg(t.text(QStringLiteral("name")).replace(QLatin1Char('"'), QStringLiteral("\"\"")));
    const QString column = t.text(QStringLiteral("patient_column"));
    if (column.isEmpty()) {
      conn.exec_script(QStringLiteral("CREATE TRIGGER folivra_note_insert AFTER INSERT OR UPDATE OR DELETE ON %1 "
                                      "FOR EACH STATEMENT EXECUTE FUNCTION folivra_note_change('')")
                           .arg(table));
      continue;
    }
    // A trigger with a transition table serves one kind of statement.
    for (const auto& [event, rows] : {std::pair{"INSERT", "NEW"}, {"UPDATE", "NEW"}, {"DELETE", "OLD"}})
      conn.exec_script(
          QStringLiteral("CREATE TRIGGER folivra_note_%1 AFTER %2 ON %3 REFERENCING %4 TABLE AS "
                         "changed_rows FOR EACH STATEMENT EXECUTE FUNCTION folivra_note_change('%5')")
              .arg(QString::fromLatin1(event).toLower(), QLatin1String(event), table, QLatin1String(rows), column));
  }
}

ChangeFeed::ChangeFeed(QObject* parent) : QObject(parent) {
  if (engine() != Engine::Postgres) return;
  conninfo_ = database_url();
  retry_ = new QTimer(this);
  retry_->setSingleShot(true);
  retry_->setInterval(RETRY_MS);
  connect(retry_, &QTimer::timeout, this, [this] { connect_to_server(); });
  connect_to_server();
}

ChangeFeed::~ChangeFeed() {
  delete notifier_;
  // On SQLite there is no connection, and libpq is never loaded.
  if (conn_) pq().PQfinish(conn_);
}

void ChangeFeed::connect_to_server() {
  // A dead peer is noticed within a minute (the system's default is two
  // hours), and the connection tried again.
  const char* const keys[] = {"dbname", "keepalives_idle", "keepalives_interval", "keepalives_count", nullptr};
  const QByteArray url = conninfo_.toUtf8();
  const char* const values[] = {url.constData(), "20", "10", "3", nullptr};
  conn_ = pq().PQconnectStartParams(keys, values, 1);
  if (!conn_ || pq().PQstatus(conn_) == CONNECTION_BAD) {
    lose_connection();
    return;
  }
  stage_ = Stage::Connecting;
  watch(true);
}

void ChangeFeed::watch(bool for_writing) {
  const qintptr socket = pq().PQsocket(conn_);
  const QSocketNotifier::Type type = for_writing ? QSocketNotifier::Write : QSocketNotifier::Read;
  if (notifier_ && notifier_->socket() == socket && notifier_->type() == type) return;
  // The one that called may be the one replaced: it goes when its call is done.
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
  }
  notifier_ = new QSocketNotifier(socket, type, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { step(); });
}

void ChangeFeed::step() {
  if (stage_ == Stage::Connecting) {
    switch (pq().PQconnectPoll(conn_)) {
      case PGRES_POLLING_READING:
        watch(false);
        return;
      case PGRES_POLLING_WRITING:
        watch(true);
        return;
      case PGRES_POLLING_OK:
        break;
      default:
        lose_connection();
        return;
    }
    // The short LISTEN goes out at once; its answer is read as it comes.
    if (pq().PQsetnonblocking(conn_, 1) != 0 || !pq().PQsendQuery(conn_, "LISTEN folivra_changes") ||
        pq().PQflush(conn_) != 0) {
      lose_connection();
      return;
    }
    stage_ = Stage::Subscribing;
    watch(false);
    return;
  }
  if (stage_ == Stage::Subscribing) {
    if (!pq().PQconsumeInput(conn_)) {
      lose_connection();
      return;
    }
    if (pq().PQisBusy(conn_)) return;
    bool ok = true;
    while (PGresult* r = pq().PQgetResult(conn_)) {
      ok = ok && pq().PQresultStatus(r) == PGRES_COMMAND_OK;
      pq().PQclear(r);
    }
    if (!ok) {
      lose_connection();
      return;
    }
    stage_ = Stage::Listening;
    if (std::exchange(was_lost_, false)) Q_EMIT resumed();
  }
  read_notices();
}

void ChangeFeed::lose_connection() {
  // Said once per loss, not at every retry.
  if (!was_lost_)
    std::fprintf(stderr, "Folivra: changes of other workstations are not shown until the server is back: %s\n",
                 conn_ ? pq().PQerrorMessage(conn_) : "out of memory");
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  pq().PQfinish(conn_);
  conn_ = nullptr;
  stage_ = Stage::Away;
  was_lost_ = true;
  retry_->start();
}

void ChangeFeed::read_notices() {
  if (stage_ != Stage::Listening) return;
  if (!pq().PQconsumeInput(conn_)) {
    lose_connection();
    return;
  }
  const int own = server_process_id();
  QList<Change> batch;
  QSet<QString> seen;
  while (PGnotify* n = pq().PQnotifies(conn_)) {
    const QString payload = QString::fromUtf8(n->extra);
    const bool foreign = n->be_pid != own;
    pq().PQfreemem(n);
    if (!foreign || seen.contains(payload)) continue;
    seen.insert(payload);
    if (const std::optional<Change> c = parse_change(payload)) batch.append(*c);
  }
  if (pq().PQstatus(conn_) == CONNECTION_BAD) {
    lose_connection();
    return;
  }
  if (!batch.isEmpty()) Q_EMIT changed(batch);
}

}  // namespace store
