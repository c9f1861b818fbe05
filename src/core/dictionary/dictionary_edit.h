#pragma once
#include "core/dictionary/dictionary_tables.h"

// Write access to the one dictionary, for the dictionary's own edits and
// its snapshot store (tools/check_layers keeps it inside this folder of the
// program; tests use it to set up their fixtures).
namespace dictionary {

Tables& edit_tables();

}  // namespace dictionary
