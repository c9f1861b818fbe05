#pragma once

// Patients for the benchmarks: realistic names, case numbers, genders,
// birth dates, phones and ID numbers.
namespace bench {

// Inserts patients with the ids 1 .. `count` into the data folder's database
// (its schema already made), in one transaction; the same rows every run.
void write_patients(int count);

}  // namespace bench
