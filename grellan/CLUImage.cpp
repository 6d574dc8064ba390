// Image records, image lists and version comparisons. Diagnostics go to dbg.log only.
#include "CLUImage.h"

#include "GetCNAFirmwareVersion.h"
#include "GetKXFirmwareVersion.h"
#include "NamedFile.h"
#include "grellan_common.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Longest directory path accepted, its trailing '/' included: 254 characters pass, 255 are
// refused.
constexpr size_t kMaxDirPath = 254;

// Anything but a digit counts as 0, the end of the text included, so a missing position reads as
// zero. The cast matters because isdigit is undefined for negative char values.
int digitValue(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0;
}

// Leading decimal digits of text as a number; no digits give 0.
uint32_t leadingNumber(const char* text) {
    // Stops at the first character that is no digit, so "360x" gives 360. Values beyond 32 bits
    // wrap round.
    uint32_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        v = v * 10 + static_cast<uint32_t>(*text - '0');
    }
    return v;
}

// Text from its third character on (the two type letters skipped), or "" when shorter.
const char* afterTypeCode(const char* text) {
    size_t n = std::strlen(text);
    // Both results point into the caller's text, and the second one at its terminator, so nothing
    // has to be freed and the pointer lives as long as the text does.
    return n >= 2 ? text + 2 : text + n;
}

// Checks the text of the path, not whether the directory exists; the caller supplies the wording
// for each failure. dirPath must not be null. The trailing '/' is required because callers append
// the file name directly.
bool checkDirPath(const char* dirPath, const char* emptyMsg, const char* longMsg, const char* slashMsg) {
    size_t len = std::strlen(dirPath);
    if (len == 0) {
        logDebugOutput("%s", emptyMsg);
        return false;
    }
    if (len > kMaxDirPath) {
        logDebugOutput("%s", longMsg);
        return false;
    }
    // The length is above zero here, so the index cannot go below the start.
    if (dirPath[len - 1] != '/') {
        logDebugOutput("%s", slashMsg);
        return false;
    }
    return true;
}

// The sortable version or the four parts, as a freshly read file's record needs them.
void completeFileRecord(CLUImage& rec) {
    // The type must already be set by verifyFwFile, since it decides the form: Fibre Channel
    // images are ordered by the padded text, the others by four numbers, with "N/A" in place of
    // the text.
    if (isKXImage(&rec)) {
        padVersionString(&rec);
    } else {
        encodeCNAVersion(&rec.CNAMajorVer, &rec.CNAMinorVer, &rec.CNAReleaseVer, &rec.CNABuildVer,
                         sizeof rec.decodedVersion, rec.decodedVersion);
        copyField(rec.sortedVersion, "N/A");
    }
}

}  // namespace

// A null image counts as no, here and in the type tests below, so callers can ask without checking
// first.
int isKXImage(const CLUImage* image) {
    return image != nullptr && image->imageType == FC_IMAGE ? 1 : 0;
}

int isQBImage(const CLUImage* image) {
    return image != nullptr && (image->imageType == QB2_IMAGE || image->imageType == QB3_IMAGE ||
                                image->imageType == QB4_IMAGE)
               ? 1
               : 0;
}

int isGRPImage(const CLUImage* image) {
    return image != nullptr && image->imageType == GRP_IMAGE ? 1 : 0;
}

int isGRP_G6_Image(const CLUImage* image) {
    return image != nullptr && image->imageType == GRP_G6_IMAGE ? 1 : 0;
}

// Tells which images have a version compared as four numbers (major, minor, release, build) rather
// than as text. The list order and both update checks branch on this.
int isFourTupleImage(const CLUImage* image) {
    return isQBImage(image) || isGRPImage(image) || isGRP_G6_Image(image) ? 1 : 0;
}

// Returns 0 with *extType set, 1 with *extType at 0 when the name is not accepted, and 4 for null
// arguments. The ending must be all lower or all upper case: ".ufi" and ".UFI" match, ".Ufi" does
// not.
int isValidFileExtension(const char* fileName, uint32_t* extType, int purpose) {
    if (fileName == nullptr || extType == nullptr) {
        logDebugOutput("[isValidFileExtension] - Invalid arguments!\n");
        return 4;
    }
    *extType = 0;
    auto named = [fileName](const char* lower, const char* upper) {
        return std::strstr(fileName, lower) != nullptr || std::strstr(fileName, upper) != nullptr;
    };
    if ((purpose == kPurposeFirmware || purpose == kPurposeEither) && named(".ufi", ".UFI")) {
        *extType = UFIext;
        return 0;
    }
    // The image-version display reads every kind it has a reader for; the image lists offer
    // converged-adapter files only.
    if (purpose == kPurposeEither) {
        if (named(".grp", ".GRP")) {
            *extType = GRPext;
            return 0;
        }
        if (named(".all", ".ALL")) {
            *extType = ALLext;
            return 0;
        }
        if (named(".prg", ".PRG")) {
            *extType = PRGext;
            return 0;
        }
    }
    return 1;
}

// Picks the reader by image->extType, which must be set beforehand; both callers here do so
// through isValidFileExtension. Returns 0 on success, 4 for null arguments, 6 for an unknown kind
// of file, otherwise the status of the failed open or of the reader.
int verifyFwFile(const char* filePath, CLUImage* image) {
    if (filePath == nullptr || image == nullptr) {
        logDebugOutput("[verifyFwFile] - Invalid arguments!\n");
        return 4;
    }
    if (image->extType == UFIext || image->extType == GRPext || image->extType == ALLext ||
        image->extType == PRGext) {
        // The readers open the file by its name again: a FIFO would stop the run there for good and
        // a device would feed it endless bytes, so only a regular file goes on to them. What they
        // answer for a file they cannot open is the answer.
        int fd = OpenNamedInput(filePath);
        if (fd < 0) {
            logDebugOutput("[verifyFwFile] - Not a readable image file = %s\n", filePath);
            image->imageType = 0;
            // Two families of codes: UFI and GRP files report a resource that cannot be read, ALL
            // and PRG files a file that cannot be opened.
            return image->extType == UFIext || image->extType == GRPext ? RM_STATUS_ERROR_READING_RESOURCE
                                                                          : OPEN_FILE_ERROR;
        }
        ::close(fd);
    }
    switch (image->extType) {
    case UFIext:
        return getUFIBuildVersion(filePath, image);
    case GRPext:
        return getGRPBuildVersion(filePath, image);
    case ALLext:
    case PRGext: {
        // These readers leave the generation to their caller: a Fibre Channel image.
        int status = image->extType == ALLext ? getALLBuildVersion(filePath, image) : getPRGBuildVersion(filePath, image);
        // A failed read resets the type to 0, so a record left over from it does not pass for a
        // Fibre Channel image.
        image->imageType = status == 0 ? FC_IMAGE : 0;
        return status;
    }
    default:
        image->imageType = 0;
        return 6;
    }
}

// Lists the usable image files directly inside dirPath, in the order addFileNameToList keeps.
// *status is 6 when the directory cannot be opened, 1 when no file was accepted and 0 otherwise; a
// path text that checkDirPath refuses gives an empty list with *status at 0. One unreadable file
// does not stop the scan.
CLUImageList makeFileNameList(const char* dirPath, int* status, int purpose) {
    CLUImageList list;
    if (dirPath == nullptr || status == nullptr) {
        logDebugOutput("\n[makeFileNameList] - Invalid arguments!\n");
        return list;
    }
    *status = 0;
    if (!checkDirPath(dirPath, "\n[makeFileNameList] - Directory path is empty!\n",
                      "\n[makeFileNameList] - Directory path is too long!\n",
                      "\n[makeFileNameList] - Directory path does not include trailing / n")) {
        return list;
    }
    logDebugOutput("pDirPath = %s\n", dirPath);
    // The smart pointer closes the directory on each way out of the function.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(OpenNamedDirectoryStream(dirPath), ::closedir);
    if (!dir) {
        *status = 6;
        return list;
    }
    int accepted = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        // A fresh, zeroed record for each entry, so nothing read from one file carries over to the
        // next.
        CLUImage work{};
        const char* name = entry->d_name;
        // This also drops "." and "..", which have no known ending. Names of 64 characters or more
        // are skipped rather than cut short.
        if (isValidFileExtension(name, &work.extType, purpose) != 0 || std::strlen(name) >= 64) {
            logDebugOutput("[makeFileNameList] - Skipping invalid file = %s\n\n", name);
            continue;
        }
        std::string path = std::string(dirPath) + name;
        if (verifyFwFile(path.c_str(), &work) != 0) {
            continue;
        }
        ++accepted;
        copyBounded(work.filename, sizeof work.filename, name, 62);
        // Must come before the insertion, which compares the sortable text or the four numbers
        // filled in here.
        completeFileRecord(work);
        addFileNameToList(work, list);
    }
    if (accepted == 0) {
        *status = 1;
    }
    return list;
}

// Fills one record from one named file. Returns 0 on success, 1 for null arguments, a bad
// directory path or an unaccepted ending, otherwise the status of verifyFwFile. The record is not
// cleared first, and after a failure some of its fields may already have changed while filename is
// still untouched.
int initFileImage(CLUImage* image, const char* dirPath, const char* fileName, int purpose) {
    if (image == nullptr || dirPath == nullptr || fileName == nullptr) {
        return 1;
    }
    if (!checkDirPath(dirPath, "[initFileImage] - Directory path is null!\n",
                      "[initFileImage] - Directory path is too long!\n",
                      "[initFileImage] - Directory path does not include trailing \\\n")) {
        return 1;
    }
    if (isValidFileExtension(fileName, &image->extType, purpose) != 0) {
        logDebugOutput("ERROR: [initFileImage] - Skipping invalid file = %s\n", fileName);
        return 1;
    }
    std::string path = std::string(dirPath) + fileName;
    int status = verifyFwFile(path.c_str(), image);
    if (status != 0) {
        return status;
    }
    copyField(image->filename, fileName);
    completeFileRecord(*image);
    return 0;
}

int encodeCNAVersion(uint32_t* major, uint32_t* minor, uint32_t* release, uint32_t* build, uint32_t workSize,
                     const char* version) {
    if (major == nullptr || minor == nullptr || release == nullptr || build == nullptr || version == nullptr ||
        workSize == 0) {
        logDebugOutput("[encodeCNAVersion] - Invalid arguments!\n");
        return 4;
    }
    if (version[0] == '\0') {
        logDebugOutput("[encodeCNAVersion] - pDecodedVersion is zero-length!\n");
        return 4;
    }
    *major = *minor = *release = *build = 0;
    // The work copy is as long as the field the text came from.
    std::string work(version, strnlen(version, workSize - 1));
    uint32_t* parts[4] = {major, minor, release, build};
    int found = 0;
    size_t pos = 0;
    while (found < 4 && pos < work.size()) {
        // Skips any run of dots, so "1..2" yields 1 and 2 with no empty part between them. A text
        // that ends in dots stops the loop here.
        size_t start = work.find_first_not_of('.', pos);
        if (start == std::string::npos) {
            break;
        }
        size_t end = work.find('.', start);
        std::string field = work.substr(start, end == std::string::npos ? std::string::npos : end - start);
        *parts[found] = leadingNumber(field.c_str());
        if (found == 0 && *major == 3) {
            *major = 2;  // the third generation's numbering counts as the second's
        }
        ++found;
        pos = end == std::string::npos ? work.size() : end;
    }
    return found == 4 ? 0 : 4;
}

// Derives the sortable text from decodedVersion. Just PRG and ALL files have one; other kinds get
// "N/A" and the return value 1.
int padVersionString(CLUImage* image) {
    if (image == nullptr) {
        logDebugOutput("[padVersionString] - Invalid argument!\n");
        return 4;
    }
    if (image->extType == PRGext || image->extType == ALLext) {
        padKxFwVersionString(image->sortedVersion, image->decodedVersion);
        return 0;
    }
    copyField(image->sortedVersion, "N/A");
    return 1;
}

// Puts zeros between the first six characters and the rest until the text has 13 characters, so
// that a plain character comparison orders the trailing number by value. "XY202A9" becomes
// "XY202A0000009" and "XY202A12" becomes "XY202A0000012", which now ranks higher; unpadded, the 9
// would win. out needs room for 15 bytes, as up to 14 characters and the terminator are written.
int padKxFwVersionString(char* out, const char* version) {
    if (out == nullptr || version == nullptr) {
        logDebugOutput("[padKxFwVersionString] - Invalid arguments!\n");
        return 4;
    }
    size_t len = std::strlen(version);
    if (len == 0) {
        logDebugOutput("[padKxFwVersionString] - decodedVersion is zero-length!\n");
        return 4;
    }
    std::string s(version, std::min<size_t>(6, len));
    if (len < 13) {
        s.append(13 - len, '0');
    }
    // Appends what followed the sixth character. A text of 13 or more characters got no zeros and
    // is cut at 14.
    for (size_t i = 6; i < len && s.size() < 14; ++i) {
        s += version[i];
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

// Returns 1 when a is greater, 0 when it is equal or lower, and 4 for null arguments, so callers
// must test for 1 and not just for non-zero. Meant for the padded texts, whose usual length is the
// 13 characters compared.
int isGreaterFCVersion(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        logDebugOutput("[isGreaterFCVersion] - Invalid arguments!\n");
        return 4;
    }
    for (int i = 0; i < 13; ++i) {
        // The explicit sign gives the same order on platforms where plain char is unsigned: bytes
        // from 0x80 up rank below the ASCII characters.
        signed char ca = static_cast<signed char>(a[i]);
        signed char cb = static_cast<signed char>(b[i]);
        if (ca != cb) {
            return ca > cb ? 1 : 0;
        }
        if (ca == '\0') {
            break;  // both texts end here
        }
    }
    return 0;
}

// Returns 1, 0 or -1 for greater, equal or lower, and 4 for null arguments. The image type is
// compared ahead of the numbers, so different types are ranked by type whatever their versions
// say.
int isGreaterCNAVersion(const CLUImage* a, const CLUImage* b) {
    if (a == nullptr || b == nullptr) {
        logDebugOutput("[isGreaterCNAVersion] - Invalid arguments!\n");
        return 4;
    }
    const uint32_t av[5] = {a->imageType, a->CNAMajorVer, a->CNAMinorVer, a->CNAReleaseVer, a->CNABuildVer};
    const uint32_t bv[5] = {b->imageType, b->CNAMajorVer, b->CNAMinorVer, b->CNAReleaseVer, b->CNABuildVer};
    for (int i = 0; i < 5; ++i) {
        if (av[i] != bv[i]) {
            return av[i] > bv[i] ? 1 : -1;
        }
    }
    return 0;
}

// Inserts a copy in front of the first entry it outranks, which keeps the highest version first
// and Fibre Channel images ahead of the four-number ones. The getFirst... searches depend on this
// order: their first hit is the highest suitable version. An equal version goes behind the one
// already there, and an image that outranks nothing goes to the end.
void addFileNameToList(const CLUImage& image, CLUImageList& list) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        bool outranks = false;
        if (isKXImage(&image) && isKXImage(&*it)) {
            // The padded text starts with the two type letters, so images with the same type code
            // end up next to each other, highest version first.
            outranks = isGreaterFCVersion(image.sortedVersion, it->sortedVersion) == 1;
        } else if (isKXImage(&image) && isFourTupleImage(&*it)) {
            outranks = true;
        } else if (isFourTupleImage(&image) && isFourTupleImage(&*it)) {
            outranks = isGreaterCNAVersion(&image, &*it) == 1;
        }
        if (outranks) {
            list.insert(it, image);
            return;
        }
    }
    list.push_back(image);
}

// Returns 1 when image is newer than installed, 0 when it is older, and 4 on an error, so callers
// have to compare with 1. For equal versions equalCounts decides, and here it must be exactly 1 to
// ask for an update.
int isUpdateNeededCNA(const CLUImage* installed, const CLUImage* image, int equalCounts) {
    if (installed == nullptr || image == nullptr) {
        logDebugOutput("[isUpdateNeededCNA] - Invalid arguments!\n");
        return 4;
    }
    if (!isFourTupleImage(installed) && !isFourTupleImage(image)) {
        logDebugOutput("[isUpdateNeededCNA] - ERROR: Invalid image type!\n");
        return 4;
    }
    // The arguments are swapped against this function's own order: 1 means that the file is above
    // what is installed.
    int r = isGreaterCNAVersion(image, installed);
    if (r == 1) {
        return 1;
    }
    if (r == 0) {
        return equalCounts == 1 ? 1 : 0;
    }
    return 0;
}

// Compares the decoded texts field by field after their two type letters, which are not compared.
// For installed "XY202X9" the fields are 2, 02, X and 9. "XY203A1" wins on the digits (3 over 2),
// "XY202X12" on the last number. Returns 1 for an update, 0 for none and 4 for null arguments or a
// four-number image on either side.
int isUpdateNeededFC(const CLUImage* installed, const CLUImage* image, int equalCounts) {
    if (installed == nullptr || image == nullptr) {
        logDebugOutput("[isUpdateNeededFC] - Invalid arguments!\n");
        return 4;
    }
    if (isFourTupleImage(installed) || isFourTupleImage(image)) {
        logDebugOutput("[isUpdateNeededFC] - ERROR: Invalid image type!\n");
        return 4;
    }
    const char* c = afterTypeCode(installed->decodedVersion);
    const char* i = afterTypeCode(image->decodedVersion);
    // Nothing usable is installed to compare with, so equalCounts alone decides, as it does for
    // equal texts below. Any non-zero value counts here.
    if (std::strcmp(c, "NONE") == 0 || std::strcmp(c, "N/A") == 0) {
        return equalCounts != 0 ? 1 : 0;
    }
    if (std::strcmp(i, c) == 0) {
        return equalCounts != 0 ? 1 : 0;
    }
    // Version digit.
    if (static_cast<signed char>(*i) != static_cast<signed char>(*c)) {
        return static_cast<signed char>(*i) > static_cast<signed char>(*c) ? 1 : 0;
    }
    // The two characters are equal at this point, so testing one for the end of the text covers
    // both.
    if (*i != '\0') {
        ++i;
        ++c;
    }
    // Revision and fix-level digits.
    auto digitRun = [](const char*& p) {
        // Reads at most seven digits and moves the caller's pointer past them, leaving it on the
        // distribution letter: "02X9" gives 2 and stops at X.
        uint64_t v = 0;
        for (int n = 0; n < 7 && std::isdigit(static_cast<unsigned char>(*p)); ++n, ++p) {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
        }
        return v;
    };
    uint64_t iv = digitRun(i);
    uint64_t cv = digitRun(c);
    if (iv != cv) {
        return iv > cv ? 1 : 0;
    }
    // Distribution letters: A is below every other letter, B above every other.
    if (*i != *c) {
        // The order of these tests settles the cases: an installed B cannot be outranked, an
        // installed A loses to anything else, and then a B in the file wins. Other unequal pairs,
        // such as N against X, give no update.
        if (*c == 'B') {
            return 0;
        }
        if (*c == 'A') {
            return 1;
        }
        if (*i == 'B') {
            return 1;
        }
        return 0;
    }
    if (*i != '\0') {
        ++i;
        ++c;
    }
    size_t il = std::strlen(i);
    size_t cl = std::strlen(c);
    // The rest is a number without padding, so the longer one is taken as the greater: "12" beats
    // "9". Equal lengths are compared by value.
    if (il != cl) {
        return il > cl ? 1 : 0;
    }
    return std::strtoull(i, nullptr, 10) > std::strtoull(c, nullptr, 10) ? 1 : 0;
}

// Splits a raw version text into the fields of encoded_rev: "U2.02X11" gives version 2, revision
// 0, fix level 2, distribution type 3 (X) and count 11. Missing characters count as 0, so short
// text still returns 0; just null arguments return 1. The decodedVersion field is not written.
int decodeRawFCBuildString(CLUImage* image, const char* version) {
    logDebugOutput("\n[decodeRawFCBuildString]\n");
    if (image == nullptr || version == nullptr) {
        logDebugOutput("Invalid arguments!\n");
        return 1;
    }
    logDebugOutput("%-20s : %s\n", "Raw FW Version", version);
    const char* p = version;
    // Skips leading letters of any number, as every character above '@' passes. Digits, the dot
    // and the end of the text stop it; the cast makes bytes from 0x80 up count as high values too.
    while (static_cast<unsigned char>(*p) > 0x40) {
        ++p;
    }
    // Each step reads one character and never moves past the end of the text.
    auto take = [&p]() {
        char c = *p;
        if (c != '\0') {
            ++p;
        }
        return c;
    };
    uint32_t ver = static_cast<uint32_t>(digitValue(take()));
    if (*p == '.') {
        ++p;
    }
    uint32_t rev = static_cast<uint32_t>(digitValue(take()));
    // The fix level keeps two bits, so a digit of 4 or more loses its upper part: 7 is stored as
    // 3.
    uint32_t fix = static_cast<uint32_t>(digitValue(take())) & 3;
    char letter = take();
    // Stays 0, shown as N, for any letter but A, B and X and when the text has ended.
    uint32_t dist = 0;
    const char* distName = "N";
    switch (letter) {
    case 'A': dist = 1; distName = "A"; break;
    case 'B': dist = 2; distName = "B"; break;
    case 'X': dist = 3; distName = "X"; break;
    default: break;
    }
    // Four bits are kept, so counts from 16 on wrap: 17 is stored as 1.
    uint32_t count = static_cast<uint32_t>(std::strtoul(p, nullptr, 10)) & 0xF;
    image->encoded_rev.version = ver & 0xF;
    image->encoded_rev.revision = rev & 0xF;
    image->encoded_rev.fixlevel = fix;
    image->encoded_rev.dist_type = dist;
    image->encoded_rev.dist_cnt = count;
    printLegacyEncodedRev(ver, rev, fix, dist, count);
    logDebugOutput("%-20s : %d%d%d%s%d\n", "Decoded Version", static_cast<int>(ver), static_cast<int>(rev),
                   static_cast<int>(fix), distName, static_cast<int>(count));
    return 0;
}

// Returns a pointer into the list, not a copy, so it is good just as long as the list lives and is
// not changed. With the order of addFileNameToList the first hit is the highest version of that
// type. Null means no match; the searches below work the same way.
const CLUImage* getFirstCNAMatch(uint32_t imageType, const CLUImageList& list) {
    for (const CLUImage& img : list) {
        if (img.imageType == imageType) {
            return &img;
        }
    }
    return nullptr;
}

// Type and isQBR must agree. An adapter of revision 17 accepts images of revision 17 alone, one of
// revision 16 accepts 16 or 17, and an adapter of any other revision finds nothing.
const CLUImage* getFirstQBRMatch(const CLUImage* adapter, const CLUImageList& list) {
    if (adapter == nullptr) {
        return nullptr;
    }
    for (const CLUImage& img : list) {
        if (img.imageType != adapter->imageType || img.isQBR != adapter->isQBR) {
            continue;
        }
        if ((adapter->asicRevisionId == 17 && img.asicRevisionId == 17) ||
            (adapter->asicRevisionId == 16 && (img.asicRevisionId == 16 || img.asicRevisionId == 17))) {
            return &img;
        }
    }
    return nullptr;
}

// The image's revision must be at least the adapter's: an adapter of revision 16 takes an image of
// 16 or 17, one of revision 17 skips an image of 16.
const CLUImage* getFirstQB4Match(const CLUImage* adapter, const CLUImageList& list) {
    if (adapter == nullptr) {
        return nullptr;
    }
    for (const CLUImage& img : list) {
        if (img.imageType == adapter->imageType && img.asicRevisionId >= adapter->asicRevisionId) {
            return &img;
        }
    }
    return nullptr;
}

// Matches the start of decodedVersion, by one letter or by the two of the type code. With one
// letter, images of different type codes can match, and the one sorted first wins.
const CLUImage* getFirstMatch(const char* prefix, const CLUImageList& list, int oneLetter) {
    if (prefix == nullptr) {
        return nullptr;
    }
    size_t n = oneLetter != 0 ? 1 : 2;
    if (std::strlen(prefix) < n) {
        return nullptr;  // a shorter prefix names no type code
    }
    for (const CLUImage& img : list) {
        if (std::strncmp(img.decodedVersion, prefix, n) == 0) {
            return &img;
        }
    }
    return nullptr;
}

// 0 and 1 are final answers, lower and higher; 2 means equal, so the caller has to go on to the
// next part of the version.
int compareTuple(uint32_t current, uint32_t reference) {
    if (current < reference) {
        logDebugOutput("curVersion < fpgaVersion - Supported = FALSE\n");
        return 0;
    }
    if (current > reference) {
        logDebugOutput("curVersion > fpgaVersion - Supported = TRUE\n");
        return 1;
    }
    logDebugOutput("curVersion == fpgaVersion - Continue version test\n");
    return 2;
}

namespace {

void logFourParts(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    logDebugOutput("CNAMajorVer   = %d\n", static_cast<int>(major));
    logDebugOutput("CNAMinorVer   = %d\n", static_cast<int>(minor));
    logDebugOutput("CNAReleaseVer = %d\n", static_cast<int>(release));
    logDebugOutput("CNABuildVer   = %d\n", static_cast<int>(build));
}

}  // namespace

int isSupportedQB2FirmwareVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    logDebugOutput("\n[hasSupportedQB2FirmwareVersion]\n");
    logFourParts(major, minor, release, build);
    const uint32_t cur[4] = {major, minor, release, build};
    const uint32_t base[4] = {4, 0, 360, 15};
    if (major == 4 && minor == 0 && release == 360 && build == 15) {
        logDebugOutput("Current versions are equal to the fpga versions! Supported = TRUE\n");
        return 1;
    }
    const char* names[4] = {"Major", "Minor", "Release", "Build"};
    for (int i = 0; i < 4; ++i) {
        logDebugOutput("\nComparing %s Versions - base = %d, fpga = %d\n", names[i], static_cast<int>(cur[i]),
                       static_cast<int>(base[i]));
        int r = compareTuple(cur[i], base[i]);
        if (r != 2) {
            return r;
        }
    }
    return 1;
}

// Checks the numbers and not the image type, so the caller has to know that this is a QB2 image. A
// null image counts as incompatible.
int isCompatibleQB2FirmwareImage(const CLUImage* image) {
    logDebugOutput("\n[isCompatibleQB2FirmwareImage]\n");
    if (image == nullptr) {
        return 0;
    }
    return isSupportedQB2FirmwareVersion(image->CNAMajorVer, image->CNAMinorVer, image->CNAReleaseVer,
                                         image->CNABuildVer);
}

namespace {

// Returns 1 just when all four parts are equal, without any ordering. The array reference fixes
// the size at four, so a longer list of wanted numbers does not compile.
int exactVersion(const char* title, uint32_t major, uint32_t minor, uint32_t release, uint32_t build,
                 const uint32_t (&want)[4]) {
    logDebugOutput("%s", title);
    logFourParts(major, minor, release, build);
    int status = major == want[0] && minor == want[1] && release == want[2] && build == want[3] ? 1 : 0;
    logDebugOutput("Status = %d\n\n", status);
    return status;
}

}  // namespace

int isTorvikMissingObjsFWVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    return exactVersion("\n[isTorvikMissingObjsFWVersion]\n", major, minor, release, build, {1, 1, 21, 4});
}

int isTorvikInterimFWVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    return exactVersion("\n[isTorvikInterimFWVersion]\n", major, minor, release, build, {1, 1, 21, 300});
}

int requiresInterimTorvikDownload(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    logDebugOutput("\n[requiresInterimTorvikDownload]\n");
    logFourParts(major, minor, release, build);
    const uint32_t cur[4] = {major, minor, release, build};
    const uint32_t base[4] = {1, 1, 21, 4};
    if (cur[0] == base[0] && cur[1] == base[1] && cur[2] == base[2] && cur[3] == base[3]) {
        logDebugOutput("Versions are equal. Status = %d\n\n", 0);
        return 0;
    }
    const char* names[4] = {"Major", "Minor", "Release", "Build"};
    for (int i = 0; i < 4; ++i) {
        logDebugOutput("\nComparing %s Versions - New%sVer = %d, Base%sVer = %d\n", names[i], names[i],
                       static_cast<int>(cur[i]), names[i], static_cast<int>(base[i]));
        if (cur[i] != base[i]) {
            int status = cur[i] > base[i] ? 1 : 0;
            logDebugOutput("Returning from Comparing %s Versions. Status = %d\n\n", names[i], status);
            return status;
        }
    }
    return 0;
}

int isSupportedNimborFw(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    return major == 10 && minor == 2 && release <= 222 && build <= 14 ? 0 : 1;
}

// Returns string constants, so the caller neither frees nor changes them. Unknown values, 0 in a
// record whose file failed to read among them, need no special care when logged.
const char* printCLUImageType(uint32_t imageType) {
    switch (imageType) {
    case FC_IMAGE: return "FC_IMAGE";
    case QB2_IMAGE: return "QB2_IMAGE";
    case QB3_IMAGE: return "QB3_IMAGE";
    case QB4_IMAGE: return "QB4_IMAGE";
    case GRP_IMAGE: return "GRP_IMAGE";
    case GRP_G6_IMAGE: return "GRP_G6_IMAGE";
    default: return "N/A";
    }
}

const char* printCLUImageExtType(uint32_t extType) {
    switch (extType) {
    case ALLext: return "ALLext";
    case PRGext: return "PRGext";
    case UFIext: return "UFIext";
    case GRPext: return "GRPext";
    default: return "N/A";
    }
}

// Turns the numbers back into the letters that decodeRawFCBuildString read: 0 is N, 1 is A, 2 is
// B, and 3 or anything above is shown as X.
void printLegacyEncodedRev(uint32_t version, uint32_t revision, uint32_t fixlevel, uint32_t distType,
                           uint32_t distCount) {
    logDebugOutput("%-20s : %d\n", "version", static_cast<int>(version));
    logDebugOutput("%-20s : %d\n", "revision", static_cast<int>(revision));
    logDebugOutput("%-20s : %d\n", "fixlevel", static_cast<int>(fixlevel));
    switch (distType) {
    case 0: logDebugOutput("%-20s : N (%d)\n", "dist_type", 0); break;
    case 1: logDebugOutput("%-20s : A (%d)\n", "dist_type", 1); break;
    case 2: logDebugOutput("%-20s : B (%d)\n", "dist_type", 2); break;
    default: logDebugOutput("%-20s : X (%d)\n", "dist_type", static_cast<int>(distType)); break;
    }
    logDebugOutput("%-20s : %d\n", "dist_cnt", static_cast<int>(distCount));
}

// Has no null check of its own, unlike printCLUImage, which checks before it calls here.
void printCNAEncodedRev(const CLUImage* image) {
    logDebugOutput("%-20s : %d\n", "CNAMajorVer", static_cast<int>(image->CNAMajorVer));
    logDebugOutput("%-20s : %d\n", "CNAMinorVer", static_cast<int>(image->CNAMinorVer));
    logDebugOutput("%-20s : %d\n", "CNAReleaseVer", static_cast<int>(image->CNAReleaseVer));
    logDebugOutput("%-20s : %d\n", "CNABuildVer", static_cast<int>(image->CNABuildVer));
}

void printCLUImage(const CLUImage* image) {
    if (image == nullptr) {
        logDebugOutput("\n[printCLUImage] - Invalid argument!\n");
        return;
    }
    printLegacyEncodedRev(image->encoded_rev.version, image->encoded_rev.revision, image->encoded_rev.fixlevel,
                          image->encoded_rev.dist_type, image->encoded_rev.dist_cnt);
    logDebugOutput("%-20s : %s\n", "filename", image->filename);
    logDebugOutput("%-20s : %s\n", "decodedVersion", image->decodedVersion);
    logDebugOutput("%-20s : %s\n", "sortedVersion", image->sortedVersion);
    logDebugOutput("%-20s : %s\n", "legacyType", image->legacyType);
    logDebugOutput("%-20s : %d\n", "isQBR", image->isQBR);
    // Printed in hexadecimal, so the revisions 16 and 17 that getFirstQBRMatch tests for appear as
    // 10 and 11.
    logDebugOutput("%-20s : %X\n", "asicRevisionId", image->asicRevisionId);
    printCNAEncodedRev(image);
    logDebugOutput("%-20s : %d (%s)\n", "Image Type", static_cast<int>(image->imageType),
                   printCLUImageType(image->imageType));
    logDebugOutput("%-20s : %d (%s)\n", "extType", static_cast<int>(image->extType),
                   printCLUImageExtType(image->extType));
}

// Logs the images in list order with an empty line after each; an empty list still leaves one line
// in the log.
void printCLUImageList(const CLUImageList& list) {
    if (list.empty()) {
        logDebugOutput("\n[printCLUImageList] - The image list is null!\n");
        return;
    }
    for (const CLUImage& img : list) {
        printCLUImage(&img);
        logDebugOutput("\n");
    }
}
