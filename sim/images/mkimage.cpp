// mkimage: writes one generated image file (see README.md beside this file).
#include "ImageGen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace simimages;

namespace {

// Turns one command line into one generated image file. The first argument picks a builder, which
// starts from a default spec, registers the options of that kind as callbacks that change the
// spec, and lets a shared parser run them in command-line order. The builder then hands the
// finished spec to the generator library and returns bytes that are written only at the very end,
// so a bad option or impossible parameters leave no output file behind. Bad input travels as
// exceptions to the entry point, which maps it to exit status 2; a failed write gives 1.
const char kUsage[] =
    "usage: mkimage KIND [options] -o FILE\n"
    "  KIND: prg | boot | vpd | vpdobj | all | ufi | grp | kektable\n"
    "  prg, boot: --type N --id N --ver N --rev N --compat N --size N --link N --seed N\n"
    "             --long-header --signed --kek TEXT --kek-unsigned-word --description TEXT --no-check-word\n"
    "             boot only: --rom-vendor N --rom-device N --rom-pointer N --rom-size N\n"
    "             --corrupt header-checksum|file-checksum|short|long|truncated-header\n"
    "                       |rom-signature|rom-pointer|rom-pcir\n"
    "  vpd, vpdobj: --id-string TEXT --kw NAME=VALUE ... --no-rv --pad N\n"
    "             --corrupt bad-rv|ro-length-zero|no-read-only|no-end-tag\n"
    "  all: --image awc|dwc|bwc|fwc:TYPE:ID:VER:REV[:SIZE] ... --no-checksums --no-file-checksum\n"
    "       for the last --image: --base N --area N --family-id N --kek TEXT --kek-unsigned-word\n"
    "                             --prg TYPE:ID:VER[:SIZE] ... (DWC members; signed with --prg-kek TEXT)\n"
    "       --corrupt first-word|second-marker|unknown-kind|file-checksum|truncated\n"
    "                 |record-checksum|zero-length-member|wrapping-size|rw-size\n"
    "  kektable: --seed N (a made-up chain of three download keys in the utility's key table format)\n"
    "  ufi: --generation N --build TEXT --vendor N --device N --sub-vendor N --sub-device N --asic-rev N\n"
    "       --dir-device N ... --no-directory --payload N\n"
    "       --corrupt long|short|no-cookie|misaligned-cookie|truncated-dir|tiny\n"
    "  grp: --g6 --version TEXT --payload N --seed N --corrupt bad-magic|bad-signature|short|odd-length\n"
    "  numbers are decimal or 0x-prefixed hexadecimal\n";

// Thrown for mistakes on the command line itself. It has no standard exception base, so it needs
// its own handler in main, which prints the text followed by the whole usage; a GenError gets its
// message alone.
struct UsageError {
    std::string text;
};

// Parses the whole of text as an unsigned number no larger than max, or throws a UsageError naming
// opt. Callers that need a tighter limit than the target type, such as the image sizes, call this
// directly instead of going through Num.
uint64_t ParseNumber(const std::string& opt, const std::string& text, uint64_t max) {
    // strtoull accepts a sign and wraps negatives, so "-1" would come back as the largest 64-bit
    // value; signs are refused before it sees them.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        throw UsageError{opt + ": not a number: \"" + text + "\""};
    }
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x1C" and "28" both give 28.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Three failures are told apart from success here: overflow of 64 bits (errno), no digits at
    // all as in "abc" (end has not moved), and trailing characters as in "12x" (end stops at the
    // x).
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        throw UsageError{opt + ": not a number: \"" + text + "\""};
    }
    if (v > max) {
        throw UsageError{opt + ": out of range: " + text};
    }
    return v;
}

// Takes the limit from the target type, so the cast cannot lose bits: for uint8_t "255" passes and
// "256" is refused rather than becoming 0. T has to be an unsigned type, because the limit is
// passed on as a uint64_t.
template <typename T> T Num(const std::string& opt, const std::string& text) {
    return static_cast<T>(ParseNumber(opt, text, std::numeric_limits<T>::max()));
}

// Options of one kind: a flag takes no value, a valued option one value.
struct Options {
    // The callbacks capture the builder's local spec by reference, so an Options object must be
    // used up by Parse before that builder returns.
    std::map<std::string, std::function<void(const std::string&)>> valued;
    std::map<std::string, std::function<void()>> flags;
    // Looked up by the value given to --corrupt, not by an option name. A separate map lets each
    // kind accept its own corruption names, and lets one kind reuse a word such as "short" for a
    // different enum.
    std::map<std::string, std::function<void()>> corruptions;
};

// Runs the callbacks strictly from left to right. A repeated option that assigns a field therefore
// keeps its last value, while options that append, such as --kw or --image, accumulate. Names not
// registered for the chosen kind are errors, so a misplaced option is not silently ignored.
void Parse(int argc, char** argv, Options& opts, std::string& out) {
    // Index 0 is the program and index 1 the kind, which main has already read.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own index, so the value is consumed and not examined as an option
        // next time round. Whatever follows is taken as the value, even if it begins with a dash.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw UsageError{a + " needs a value"};
            }
            return argv[++i];
        };
        if (a == "-o") {
            out = next();
        } else if (a == "--corrupt") {
            std::string c = next();
            auto it = opts.corruptions.find(c);
            if (it == opts.corruptions.end()) {
                throw UsageError{"unknown corruption for this kind: " + c};
            }
            it->second();
        } else if (auto f = opts.flags.find(a); f != opts.flags.end()) {
            f->second();
        } else if (auto v = opts.valued.find(a); v != opts.valued.end()) {
            v->second(next());
        } else {
            throw UsageError{"unknown option for this kind: " + a};
        }
    }
    // Checked after the loop because -o may stand anywhere among the options. An empty name counts
    // as missing too.
    if (out.empty()) {
        throw UsageError{"no output file (-o FILE)"};
    }
}

// Serves both relative image kinds; boot adds an option ROM and the options that shape it.
Bytes BuildPrg(int argc, char** argv, bool boot, std::string& out) {
    PrgSpec s;
    // These defaults are set before parsing, so an explicit --type still overrides the 3.
    if (boot) {
        s.type = 3;
        s.rom = OptionRomSpec{};
    }
    Options o;
    o.valued["--type"] = [&](const std::string& v) { s.type = Num<uint8_t>("--type", v); };
    o.valued["--id"] = [&](const std::string& v) { s.id = Num<uint8_t>("--id", v); };
    o.valued["--ver"] = [&](const std::string& v) { s.ver = Num<uint8_t>("--ver", v); };
    o.valued["--rev"] = [&](const std::string& v) { s.rev = Num<uint8_t>("--rev", v); };
    o.valued["--compat"] = [&](const std::string& v) { s.compat = Num<uint32_t>("--compat", v); };
    o.valued["--size"] = [&](const std::string& v) { s.dataSize = Num<uint32_t>("--size", v); };
    o.valued["--link"] = [&](const std::string& v) { s.linkAddr = Num<uint32_t>("--link", v); };
    o.valued["--seed"] = [&](const std::string& v) { s.seed = Num<uint32_t>("--seed", v); };
    o.valued["--kek"] = [&](const std::string& v) { s.kekId = v; };
    o.valued["--description"] = [&](const std::string& v) { s.description = v; };
    o.flags["--long-header"] = [&] { s.longHeader = true; };
    o.flags["--signed"] = [&] { s.signedImage = true; };
    o.flags["--kek-unsigned-word"] = [&] { s.kekSignedWord = false; };
    o.flags["--no-check-word"] = [&] { s.checkWord = false; };
    o.corruptions["header-checksum"] = [&] { s.corruption = PrgCorruption::HeaderChecksum; };
    o.corruptions["file-checksum"] = [&] { s.corruption = PrgCorruption::FileChecksum; };
    o.corruptions["short"] = [&] { s.corruption = PrgCorruption::Short; };
    o.corruptions["long"] = [&] { s.corruption = PrgCorruption::Long; };
    o.corruptions["partial-word"] = [&] { s.corruption = PrgCorruption::PartialWord; };
    o.corruptions["truncated-header"] = [&] { s.corruption = PrgCorruption::TruncatedHeader; };
    // The ROM callbacks dereference the optional s.rom, which is filled only for boot images.
    // Registering them under the same condition keeps them from ever running on an empty optional;
    // for plain prg they are unknown options.
    if (boot) {
        o.valued["--rom-vendor"] = [&](const std::string& v) {
            s.rom->vendorId = Num<uint16_t>("--rom-vendor", v);
        };
        o.valued["--rom-device"] = [&](const std::string& v) {
            s.rom->deviceId = Num<uint16_t>("--rom-device", v);
        };
        o.valued["--rom-pointer"] = [&](const std::string& v) {
            s.rom->pcirPointer = Num<uint16_t>("--rom-pointer", v);
        };
        o.valued["--rom-size"] = [&](const std::string& v) { s.rom->size = Num<uint32_t>("--rom-size", v); };
        // ROM damage has a field of its own, so it can be combined with image damage: "--corrupt
        // rom-pcir --corrupt long" sets both. Two names from the same group overwrite each other
        // and the later one wins.
        o.corruptions["rom-signature"] = [&] { s.romCorruption = RomCorruption::Signature; };
        o.corruptions["rom-pointer"] = [&] { s.romCorruption = RomCorruption::Pointer; };
        o.corruptions["rom-pcir"] = [&] { s.romCorruption = RomCorruption::Pcir; };
    }
    Parse(argc, argv, o, out);
    return MakePrg(s);
}

Bytes BuildVpd(int argc, char** argv, bool object, std::string& out) {
    VpdSpec s;
    Options o;
    o.valued["--id-string"] = [&](const std::string& v) { s.idString = v; };
    // Splits at the first '=', so a value may contain more of them: "V1=a=b" gives the name "V1"
    // and the value "a=b". Pairs keep command-line order and duplicates are kept.
    o.valued["--kw"] = [&](const std::string& v) {
        auto eq = v.find('=');
        if (eq == std::string::npos) {
            throw UsageError{"--kw takes NAME=VALUE: " + v};
        }
        s.keywords.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    };
    o.valued["--pad"] = [&](const std::string& v) { s.padTo = Num<uint16_t>("--pad", v); };
    o.flags["--no-rv"] = [&] { s.rv = false; };
    o.corruptions["bad-rv"] = [&] { s.corruption = VpdCorruption::BadRvChecksum; };
    o.corruptions["ro-length-zero"] = [&] { s.corruption = VpdCorruption::RoLengthZero; };
    o.corruptions["no-read-only"] = [&] { s.corruption = VpdCorruption::NoReadOnly; };
    o.corruptions["no-end-tag"] = [&] { s.corruption = VpdCorruption::NoEndTag; };
    Parse(argc, argv, o, out);
    Bytes vpd = MakeVpd(s);
    // Both kinds build the same VPD, corruption included; vpdobj only wraps the result.
    return object ? MakeVpdObject(vpd) : vpd;
}

// --image KIND:TYPE:ID:VER:REV[:SIZE]
AifSpec ParseAifImage(const std::string& text) {
    std::vector<std::string> parts;
    // Splits on every colon and keeps empty fields, so "dwc:7:41:0x28:0x14" yields five parts and
    // a trailing colon yields an empty last one, which ParseNumber then refuses. The loop ends by
    // pushing the piece after the last colon.
    for (size_t pos = 0;;) {
        size_t colon = text.find(':', pos);
        parts.push_back(text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
        if (colon == std::string::npos) {
            break;
        }
        pos = colon + 1;
    }
    if (parts.size() != 5 && parts.size() != 6) {
        throw UsageError{"--image takes KIND:TYPE:ID:VER:REV[:SIZE]: " + text};
    }
    static const std::map<std::string, uint32_t> kKinds = {
        {"awc", kAifAwc}, {"dwc", kAifDwc}, {"bwc", kAifBwc}, {"fwc", kAifFwc}};
    auto kind = kKinds.find(parts[0]);
    if (kind == kKinds.end()) {
        throw UsageError{"--image: unknown kind " + parts[0]};
    }
    AifSpec a;
    a.kind = kind->second;
    a.type = Num<uint8_t>("--image TYPE", parts[1]);
    a.id = Num<uint8_t>("--image ID", parts[2]);
    a.ver = Num<uint8_t>("--image VER", parts[3]);
    a.rev = Num<uint8_t>("--image REV", parts[4]);
    // The size is optional and the AifSpec default stays when it is left out. The limit is 64 MiB
    // (64 << 20 = 67108864), far below what a uint32_t could ask for.
    if (parts.size() == 6) {
        a.roSize = static_cast<uint32_t>(ParseNumber("--image SIZE", parts[5], 64u << 20));
    }
    return a;
}

// Builds the record list in command-line order. Options such as --base or --kek modify the most
// recent --image, so their position matters.
Bytes BuildAll(int argc, char** argv, std::string& out) {
    AllSpec s;
    // AllSpec starts out holding one default image. Without clearing it, the first --image would
    // become the second record.
    s.images.clear();
    Options o;
    std::string prgKek;
    // Gives the record that the per-image options apply to, or a usage error if there is none yet.
    // The reference points into the vector and the next --image may move its elements, so
    // callbacks fetch it afresh and do not keep it.
    auto last = [&](const std::string& opt) -> AifSpec& {
        if (s.images.empty()) {
            throw UsageError{opt + " comes after an --image"};
        }
        return s.images.back();
    };
    o.valued["--image"] = [&](const std::string& v) {
        AifSpec a = ParseAifImage(v);
        // Numbers the seeds 1, 2, 3 and so on by position, so records with otherwise equal
        // settings still ask for different fill patterns.
        a.seed = static_cast<uint32_t>(s.images.size() + 1);
        s.images.push_back(a);
    };
    o.valued["--base"] = [&](const std::string& v) { last("--base").imageBase = Num<uint32_t>("--base", v); };
    o.valued["--area"] = [&](const std::string& v) { last("--area").loadArea = Num<uint8_t>("--area", v); };
    o.valued["--family-id"] = [&](const std::string& v) {
        last("--family-id").familyId = Num<uint8_t>("--family-id", v);
    };
    o.valued["--kek"] = [&](const std::string& v) { last("--kek").kekId = v; };
    o.flags["--kek-unsigned-word"] = [&] { last("--kek-unsigned-word").signedFlagOnly = true; };
    // Unlike --kek, this is a running setting rather than part of a record. It affects only the
    // --prg options after it, across later images too, until it is changed; an empty text turns
    // signing off again.
    o.valued["--prg-kek"] = [&](const std::string& v) { prgKek = v; };
    o.valued["--prg"] = [&](const std::string& v) {
        std::vector<std::string> parts;
        for (size_t pos = 0;;) {
            size_t colon = v.find(':', pos);
            parts.push_back(v.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
            if (colon == std::string::npos) {
                break;
            }
            pos = colon + 1;
        }
        if (parts.size() != 3 && parts.size() != 4) {
            throw UsageError{"--prg takes TYPE:ID:VER[:SIZE]: " + v};
        }
        // Fetched before the member is built, so a --prg without a preceding --image fails at
        // once.
        AifSpec& a = last("--prg");
        PrgSpec p;
        p.type = Num<uint8_t>("--prg TYPE", parts[0]);
        p.id = Num<uint8_t>("--prg ID", parts[1]);
        p.ver = Num<uint8_t>("--prg VER", parts[2]);
        if (parts.size() == 4) {
            p.dataSize = static_cast<uint32_t>(ParseNumber("--prg SIZE", parts[3], 16u << 20));
        }
        // Member seeds run 7, 8, 9 and so on within each record, starting again at 7 for the next
        // record.
        p.seed = static_cast<uint32_t>(a.prgs.size() + 7);
        if (!prgKek.empty()) {
            p.signedImage = true;
            p.kekId = prgKek;
        }
        // The member is generated here, while parsing, and stored as finished bytes. Bad member
        // parameters therefore raise GenError from inside Parse, and later options cannot change
        // the member.
        a.prgs.push_back(MakePrg(p));
    };
    o.flags["--no-checksums"] = [&] { s.checksums = false; };
    o.flags["--no-file-checksum"] = [&] { s.fileChecksumWord = false; };
    o.corruptions["first-word"] = [&] { s.corruption = AllCorruption::FirstWord; };
    o.corruptions["second-marker"] = [&] { s.corruption = AllCorruption::SecondMarker; };
    o.corruptions["unknown-kind"] = [&] { s.corruption = AllCorruption::UnknownKind; };
    o.corruptions["file-checksum"] = [&] { s.corruption = AllCorruption::FileChecksum; };
    o.corruptions["truncated"] = [&] { s.corruption = AllCorruption::Truncated; };
    o.corruptions["record-checksum"] = [&] { s.corruption = AllCorruption::RecordChecksum; };
    o.corruptions["zero-length-member"] = [&] { s.corruption = AllCorruption::ZeroLengthMember; };
    o.corruptions["wrapping-size"] = [&] { s.corruption = AllCorruption::WrappingSize; };
    o.corruptions["rw-size"] = [&] { s.corruption = AllCorruption::RwSize; };
    Parse(argc, argv, o, out);
    // Puts back the default image removed above, so "all -o FILE" works without any --image. It
    // must follow Parse; earlier, the per-image options would find a record even without an
    // --image.
    if (s.images.empty()) {
        s.images.push_back(AifSpec{});
    }
    return MakeAll(s);
}

Bytes BuildKekTable(int argc, char** argv, std::string& out) {
    uint32_t seed = 1;
    Options o;
    o.valued["--seed"] = [&](const std::string& v) { seed = Num<uint32_t>("--seed", v); };
    Parse(argc, argv, o, out);
    const std::string text = KekTableText(MakeTestKeyChain(seed));
    // Copies the characters only; no terminating zero byte goes into the file.
    return Bytes(text.begin(), text.end());
}

Bytes BuildUfi(int argc, char** argv, std::string& out) {
    UfiSpec s;
    // Next free slot of the fixed array of directory device ids. Slots not reached keep their
    // initial zero.
    size_t dirCount = 0;
    Options o;
    o.valued["--generation"] = [&](const std::string& v) { s.generation = Num<uint8_t>("--generation", v); };
    o.valued["--build"] = [&](const std::string& v) { s.buildString = v; };
    o.valued["--vendor"] = [&](const std::string& v) { s.vendorId = Num<uint32_t>("--vendor", v); };
    o.valued["--device"] = [&](const std::string& v) { s.deviceId = Num<uint32_t>("--device", v); };
    o.valued["--sub-vendor"] = [&](const std::string& v) {
        s.subVendorId = Num<uint32_t>("--sub-vendor", v);
    };
    o.valued["--sub-device"] = [&](const std::string& v) {
        s.subDeviceId = Num<uint32_t>("--sub-device", v);
    };
    o.valued["--asic-rev"] = [&](const std::string& v) { s.asicRevision = Num<uint8_t>("--asic-rev", v); };
    o.valued["--payload"] = [&](const std::string& v) { s.payloadSize = Num<uint16_t>("--payload", v); };
    o.valued["--dir-device"] = [&](const std::string& v) {
        // The array has eight slots, so a ninth --dir-device is refused here instead of being
        // written past the end.
        if (dirCount >= s.dirDeviceIds.size()) {
            throw UsageError{"at most 8 --dir-device ids"};
        }
        s.dirDeviceIds[dirCount++] = Num<uint32_t>("--dir-device", v);
    };
    o.flags["--no-directory"] = [&] { s.directory = false; };
    o.corruptions["long"] = [&] { s.corruption = UfiCorruption::Long; };
    o.corruptions["short"] = [&] { s.corruption = UfiCorruption::Short; };
    o.corruptions["no-cookie"] = [&] { s.corruption = UfiCorruption::NoCookie; };
    o.corruptions["misaligned-cookie"] = [&] { s.corruption = UfiCorruption::MisalignedCookie; };
    o.corruptions["truncated-dir"] = [&] { s.corruption = UfiCorruption::TruncatedDir; };
    o.corruptions["tiny"] = [&] { s.corruption = UfiCorruption::TinyFile; };
    Parse(argc, argv, o, out);
    return MakeUfi(s);
}

Bytes BuildGrp(int argc, char** argv, std::string& out) {
    GrpSpec s;
    Options o;
    o.valued["--version"] = [&](const std::string& v) { s.version = v; };
    o.valued["--payload"] = [&](const std::string& v) { s.payloadSize = Num<uint32_t>("--payload", v); };
    o.valued["--seed"] = [&](const std::string& v) { s.seed = Num<uint32_t>("--seed", v); };
    o.flags["--g6"] = [&] { s.sixthGeneration = true; };
    o.corruptions["bad-magic"] = [&] { s.corruption = GrpCorruption::BadMagic; };
    o.corruptions["bad-signature"] = [&] { s.corruption = GrpCorruption::BadSignature; };
    o.corruptions["short"] = [&] { s.corruption = GrpCorruption::Short; };
    o.corruptions["odd-length"] = [&] { s.corruption = GrpCorruption::OddLength; };
    Parse(argc, argv, o, out);
    // Tested before MakeGrp so that an oversized request is refused without building the image;
    // exactly 64 MiB still passes.
    if (s.payloadSize > (64u << 20)) {
        throw UsageError{"--payload: at most 64 MiB"};
    }
    return MakeGrp(s);
}

} // namespace

int main(int argc, char** argv) {
    // The argument count is tested first because argv[1] is not a usable string when no kind was
    // given. Requested help goes to stdout with status 0, while a bare call is an error: stderr
    // and status 2.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string kind = argv[1];
    std::string out;
    Bytes bytes;
    try {
        if (kind == "prg" || kind == "boot") {
            bytes = BuildPrg(argc, argv, kind == "boot", out);
        } else if (kind == "vpd" || kind == "vpdobj") {
            bytes = BuildVpd(argc, argv, kind == "vpdobj", out);
        } else if (kind == "all") {
            bytes = BuildAll(argc, argv, out);
        } else if (kind == "kektable") {
            bytes = BuildKekTable(argc, argv, out);
        } else if (kind == "ufi") {
            bytes = BuildUfi(argc, argv, out);
        } else if (kind == "grp") {
            bytes = BuildGrp(argc, argv, out);
        } else {
            throw UsageError{"unknown kind: " + kind};
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mkimage: %s\n%s", e.text.c_str(), kUsage);
        return 2;
    } catch (const GenError& e) {
        std::fprintf(stderr, "mkimage: %s\n", e.what());
        return 2;
    }
    // errno has to reach the message unchanged, so no other call belongs between a failed
    // WriteFile and the strerror below.
    if (!WriteFile(out, bytes)) {
        std::fprintf(stderr, "mkimage: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
