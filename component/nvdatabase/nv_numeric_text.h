// Clean-up of numbers as people type them: thousand separators, a decimal
// separator of either kind, signs written after the number or as brackets,
// currency words around it. TnvDataset runs what is typed into its numeric
// fields through NormalizeNumericText before the field reads it.
//
// The separators are the user's (platform::UserLocale): T for thousands, D for
// decimals. Pure functions; any thread may call them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dac/field.h"

namespace nvdatabase {

// Trims blanks and control characters; then, scanning from the right, keeps
// only the rightmost separator: as D when the text holds both kinds (so
// "12,345.67" with T "," and D "." stays a decimal, and "1.234,56" with T "."
// and D "," becomes "1234,56"), as itself when it is D, and drops it when it
// is T. With `integer_only` every separator goes. Then the text is cut to the
// number (TrimToNumber) and a trailing "-", a leading "-" or surrounding
// brackets make it negative ("5-" and "(5)" give "-5"); a trailing "+" is
// dropped, a leading one kept.
std::string NormalizeNumericText(std::string_view text, bool integer_only);

// The part of `text` between the first and the last character of the number
// alphabet: ( ) + - 0..9 E and the two separators. A text with none of them
// keeps its last character; an empty text stays empty.
std::string TrimToNumber(std::string_view text);

// TrimToNumber(text) with a "-" in front unless it has one (or is empty).
std::string NegativeOf(std::string_view text);

// One field's own OnSetText, kept while the dataset's numeric handler stands
// in for it; the dataset owns its helpers.
struct TSetTextHelper {
  dac::Field* Field = nullptr;
  dac::Field::SetTextEvent SavedOnSetText;
};

}  // namespace nvdatabase
