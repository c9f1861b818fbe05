#pragma once

// Dermoscopic signs for the benchmarks, added as a department would add them.
namespace bench {

// Adds `count` signs spread over the four groups, with texts as long as the
// built-in ones, through the dictionary (so they reach the dictionary file).
void add_extra_signs(int count);

}  // namespace bench
