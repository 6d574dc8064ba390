// Controller-family letters, one distinct upper-case letter per family.
#include "FamilyLetters.h"

namespace {

struct FamilyRow {
    int family;
    char letter;
};

// Families 2, 10, 20 and 21 appear only in the utility's revision texts; they still get letters of
// their own, so that no code of theirs reads as another family's.
constexpr FamilyRow kFamilies[] = {
    {0, 'A'},  {2, 'C'},  {3, 'D'},  {4, 'E'},  {5, 'F'},  {6, 'G'},  {8, 'I'},  {9, 'J'},
    {10, 'K'}, {11, 'L'}, {12, 'M'}, {14, 'O'}, {15, 'P'}, {16, 'Q'}, {18, 'S'}, {20, 'U'},
    {21, 'H'}, {22, 'W'}, {24, 'Y'}, {26, 'Z'}, {28, 'T'}, {30, 'V'},
};

}  // namespace

char familyLetter(int family)
{
    for (const FamilyRow& row : kFamilies) {
        if (row.family == family) {
            return row.letter;
        }
    }
    return '\0';
}
