#pragma once

class QLineEdit;

// Makes the entry show "*" for every character typed, as the forms ask.
void mask_with_asterisks(QLineEdit* entry);
