#pragma once
#include <QString>
#include <stdexcept>

// Shared libraries loaded on first use rather than at start-up: the
// program's own modules (automatic photo registration with OpenCV, the PDF
// finishing with qpdf) and the server's client library (libpq, only with
// DATABASE_URL). A start on SQLite then loads none of them, nor the many
// libraries they pull in.
namespace store {

// A library that cannot be loaded, or lacks a function the program calls.
// The message says what the user goes without and why (the loader's
// reason names the file).
class ModuleMissing : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One of the program's own modules (a file in module_dir()) or a system
// library (a name and major version the system's search finds, as QLibrary
// takes them: "pq", 5 is libpq.so.5).
struct Library {
  QString file;
  int version = -1;
  QString part;  // what goes missing without it, in the user's words
};

// The program's own module `file_name`, in module_dir().
Library own_module(const QString& file_name, const QString& part);

// The address of `symbol` in `library`, loaded the first time and kept
// until the process ends. Safe on any thread. Throws ModuleMissing.
void* library_symbol(const Library& library, const char* symbol);

// The function `symbol` of `library`, of type `Function`.
template <class Function>
Function library_function(const Library& library, const char* symbol) {
  return reinterpret_cast<Function>(library_symbol(library, symbol));
}

}  // namespace store
