// The controller-family letters of the two-letter image codes: the first letter of a boot image's
// code in tolvane's revision texts and of the type codes grellan compares. One table for both programs.
#ifndef SHARED_FAMILY_LETTERS_H
#define SHARED_FAMILY_LETTERS_H

// The letter of a controller family (family n owns boot image ids 8n+1 to 8n+7); '\0' for a
// number that names no family. No family has 'X', which the placeholder code "XX" keeps.
char familyLetter(int family);

#endif
