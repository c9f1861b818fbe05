#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QSocketNotifier;
class QTimer;
struct pg_conn;

// Several workstations on one database server: each committed change is
// announced by the server (LISTEN / NOTIFY), so that the screens of the
// others show it. SQLite, one program per data folder, has none of this.
namespace store {

class Connection;

// The channel the server announces changes on.
inline constexpr const char* CHANGE_CHANNEL = "folivra_changes";

// One table's rows changed, of one patient or of no patient's (accounts,
// price list, operation log).
struct Change {
  QString table;
  std::optional<qint64> patient_id;
  bool operator==(const Change&) const = default;
};

// The change a notice's text names: "table" or "table patient-id"; none
// for any other text.
std::optional<Change> parse_change(const QString& payload);

// Makes the server announce every committed change of every table of the
// database (the schema bookkeeping aside): each statement that changes rows
// of a per-patient table sends one notice per patient it touched, others
// one for the table; the server sends them when the transaction commits and
// merges equal ones. Tables that have their announcement already are left
// alone. Run inside the start-up's schema transaction.
void install_change_notices(Connection& conn);

// Listens for the changes the other workstations commit, on a connection of
// its own whose socket is watched by the event loop: nothing polls, and the
// screens learn of a change as soon as it arrives. The connection is made
// in the event loop too, so that a server slow to answer, or away, never
// holds the windows; while it is away it is tried again every few seconds.
// On SQLite it stays idle.
class ChangeFeed : public QObject {
  Q_OBJECT
 public:
  explicit ChangeFeed(QObject* parent = nullptr);
  ~ChangeFeed() override;
  // Whether it is connected and listening.
  bool listening() const { return stage_ == Stage::Listening; }

 Q_SIGNALS:
  // The changes another program committed, those that arrived together in
  // one batch; this program's own are left out.
  void changed(const QList<store::Change>& changes);
  // The listening connection was lost and is back: changes may have been
  // missed, so whatever is shown should be read again.
  void resumed();

 private:
  enum class Stage { Away, Connecting, Subscribing, Listening };
  void connect_to_server();
  // Takes the next step of whatever stage the connection is in, when its
  // socket is ready for it.
  void step();
  // Has the event loop call step() when the socket can be read, or written.
  void watch(bool for_writing);
  void read_notices();
  void lose_connection();

  QString conninfo_;
  pg_conn* conn_ = nullptr;
  Stage stage_ = Stage::Away;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* retry_ = nullptr;
  bool was_lost_ = false;
};

}  // namespace store
