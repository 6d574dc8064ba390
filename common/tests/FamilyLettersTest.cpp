/*
 * Checks that familyLetter gives each of 22 family numbers its own capital letter, never X, and
 * gives other numbers the null character.
 */
#include "FamilyLetters.h"

#include <gtest/gtest.h>

#include <set>

TEST(FamilyLetters, OneDistinctLetterPerFamily)
{
    std::set<char> letters;
    const int families[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 18, 20, 21, 22, 24, 26, 28, 30};
    for (int family : families) {
        char l = familyLetter(family);
        EXPECT_TRUE(l >= 'A' && l <= 'Z' && l != 'X') << family;
        letters.insert(l);
    }
    // A letter given twice is stored once and leaves the set short.
    EXPECT_EQ(letters.size(), std::size(families));
}

TEST(FamilyLetters, NumbersWithoutFamily)
{
    for (int family : {-1, 1, 7, 13, 17, 19, 23, 31, 32}) {
        EXPECT_EQ(familyLetter(family), '\0') << family;
    }
}
