#pragma once
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/store/db.h"
#include "core/store/picture_store.h"

// The rules of the patient archive that need no display: archive file names,
// the recovery of unregistered files, saving and deleting patients.
namespace archive {

// The image extensions the archive knows, in lower case with the dot.
extern const QStringList IMAGE_EXTENSIONS;

// The patient-data tables cleared before the patient row, in an order in
// which no row is deleted while another still refers to it. Card redemptions
// are removed first, through the patient's cards.
extern const QStringList PATIENT_TABLES;

// "p{patient_id}_{stamp}{ext}", with "_{n}" after the stamp for n ≥ 2 (a
// second copy in the same second). The recovery recognises both forms.
QString archive_file_name(qint64 patient_id, const QString& stamp, const QString& ext, int n = 1);

// A full path in `dir` for a new copy: the plain archive name, or the first
// numbered one that is not taken yet.
QString free_archive_path(const QString& dir, qint64 patient_id, const QString& stamp, const QString& ext);

// Whether a file name in the image folder is an archive image of the patient:
// it starts with "p{id}_" and its lower-cased form ends in a known extension.
bool is_archive_name_of(const QString& file_name, qint64 patient_id);

// The full paths (dir + "/" + name) of the patient's archive files that are
// not among `registered`, in the order of `names`, each at most once.
QStringList orphan_paths(const QStringList& names, QSet<QString> registered, const QString& dir, qint64 patient_id);

// Registers the patient's unregistered archive files as image rows. Gives up
// silently when the folder cannot be listed or the rows cannot be read.
// Returns the number of rows added.
int recover_orphans(std::optional<qint64> patient_id);

// Copies `source` byte for byte into the image folder (created first) under
// a fresh archive name for the patient; returns the full path of the copy.
// Throws std::runtime_error with the reason when the copy fails.
QString archive_copy(const QString& source, qint64 patient_id);

// An upload made ready for its image row: the path to store and, when the
// pictures are kept in the database, the bytes with their thumbnail.
struct ArchivedPicture {
  QString path;
  store::PictureData data;
};

// On SQLite the copy archive_copy makes; on the server the file's bytes and
// thumbnail under a fresh archive name (no file is written). Throws
// std::runtime_error with the reason.
ArchivedPicture archive_picture(const QString& source, qint64 patient_id, const store::ThumbnailMaker& thumbnail);

// The base data of a patient, in the order of the form's fields.
struct BaseData {
  QString patient_no, name, gender, birth_date, phone, id_card, allergy_history, family_history, habits;
};

// A case number for now ("M" + fourteen digits) that no patient has yet: when
// the current second's number is taken, the next free second's is used, so
// two patients created within one second never collide on the unique key.
QString free_patient_no();

// How insert_patient takes the case number it is given.
enum class CaseNumber {
  exact,     // stored as given; a number another patient has is refused
  proposed,  // the number a form showed: when another workstation (or
             // process) took it meanwhile, the next free number after it is
             // used, without an error
};

// Inserts a patient row (creator, creation time, status "active"). An empty
// case number is replaced by free_patient_no(), never stored empty, and is
// taken as proposed. Returns the new id (patient_no() tells the number
// stored); throws store::DbError when the database refuses the row.
qint64 insert_patient(BaseData data, std::optional<qint64> created_by, CaseNumber number = CaseNumber::exact);

// Deletes every row of the patient, cards and their redemptions included, and
// then the patient row, in one transaction: all of it or nothing. Throws
// store::DbError (nothing deleted) when a statement fails.
void delete_patient(qint64 patient_id);

// ---- Gallery and viewer geometry ----

inline constexpr int GALLERY_COLUMNS = 4;
inline constexpr int THUMB_HEIGHT = 170;
inline constexpr int DEFAULT_THUMB_WIDTH = 200;
// The images a gallery page shows: ten rows of four.
inline constexpr int GALLERY_PAGE = 40;

// The pages `images` fill, at least 1.
int page_count(int images, int per_page = GALLERY_PAGE);

struct GridPos {
  int row;
  int column;
  bool operator==(const GridPos&) const = default;
};

// The cell of the i-th image (counted from 0) in a grid of `columns`.
GridPos grid_pos(int index, int columns = GALLERY_COLUMNS);

// The thumbnail width for a gallery of the given width: 200 when the width
// is unknown or at most 80, else the whole part of width / 4 − 24 (at
// least 1), which a cell's column holds whole.
int thumb_width(std::optional<int> gallery_width);

// What a gallery cell puts round its thumbnail on each side: the cell's
// margin, its border (room for the 2-pixel selected border is kept in every
// state, so a selection never moves the picture) and the thumbnail's
// margin, its sunken edge included. Together they are the 24 pixels per
// column that thumb_width() leaves free, so a thumbnail is whole in a column
// of a quarter of the gallery.
inline constexpr int CELL_MARGIN = 6;
inline constexpr int CELL_BORDER = 2;
inline constexpr int THUMB_MARGIN = 4;
static_assert(2 * (CELL_MARGIN + CELL_BORDER + THUMB_MARGIN) == 24);

// The order in which the thumbnails of `count` cells, in rows of
// `row_height` pixels, are decoded when the grid is seen from `top` (its
// pixel row at the top of the screen) down: the row there and every row
// below it, then the rows above it from the nearest up; within a row from
// left to right. So the cells on screen come first.
std::vector<int> decode_order(int count, int row_height, int top, int columns = GALLERY_COLUMNS);
// How many of the first cells of decode_order() a screen `view_height`
// pixels high shows: the rows from the one at its top down to the last one
// it reaches. At least the order's first row, so that a grid wholly below
// or above the screen still has a first row.
int cells_on_screen(int count, int row_height, int top, int view_height, int columns = GALLERY_COLUMNS);

// How the viewer shows one image.
struct ViewerGeometry {
  int max_width;
  int max_height;
  double scale;  // ≤ 1
  QSize shown;   // the picture's size on screen
  QSize window;  // the viewer window's size
};

// The largest picture the viewer shows from a main window of `main_window`
// size: the larger of 720 and 0.8 × its width by the larger of 540 and 0.85
// × its height; 900 × 700 when it cannot be measured.
QSize viewer_box(std::optional<QSize> main_window);

// The viewer rule for an image of `image` pixels opened from a main window
// of `main_window` size (900 × 700 limits when it cannot be measured).
ViewerGeometry viewer_geometry(QSize image, std::optional<QSize> main_window);

// The comparison layout for n images (2 to 4).
std::vector<GridPos> compare_positions(int n);
int compare_count_row(int n);
// The least size of the comparison window.
QSize compare_window_size(int n);
// The box each picture of a comparison of n images is fitted into when the
// window's client area can be `room`: all the room leaves beside the
// margins of the window and of its cells, the captions under the pictures
// (each `caption` high) and the lines under the grid (`footer` high); never
// smaller than MIN_COMPARE_BOX.
inline constexpr QSize MIN_COMPARE_BOX{160, 120};
QSize compare_box(int n, QSize room, int caption, int footer);

// The refusal for comparing n selected images, or none when n is 2 to 4.
std::optional<QString> compare_refusal(int n);

// Image rows sorted by visit date ascending, as text (a missing date reads
// as the empty text); rows of one date keep their given order.
store::Records sort_by_visit_date(store::Records rows);

// The selection after a click on `id`: with `toggle` (Control or Shift) the
// image joins or leaves it, otherwise it becomes the image alone.
QSet<QString> pick(QSet<QString> selection, const QString& id, bool toggle);

}  // namespace archive
