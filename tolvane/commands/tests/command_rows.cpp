// Prints tolvane's command table, one row a line, for the scripts that pick words by what the rows
// say rather than from a list of their own (the converged fault sweep):
//   WORD <TAB> CHECK <TAB> KINDS <TAB> KEY:KIND[:LO-HI] ...
// CHECK and KINDS name the row's adapter check and kind rule; each parameter's key is given as the
// user types it (lower case), its kind, and the range of a decimal that has one.
#include "CommandTable.h"

#include <cstdio>
#include <string>

namespace {

const char* CheckName(Check c)
{
    switch (c) {
    case Check::None: return "none";
    case Check::Port: return "port";
    case Check::PortKind: return "portkind";
    case Check::Entry: return "entry";
    case Check::Nic: return "nic";
    case Check::NicListing: return "niclisting";
    }
    return "?";
}

const char* KindsName(KindRule k)
{
    switch (k) {
    case KindRule::Any: return "any";
    case KindRule::NoFenrowAtN: return "nofenrow";
    case KindRule::NoConvergedNoFenrowAtN: return "noconverged";
    case KindRule::NoConvergedNoTorvikFCAtN: return "noconverged";
    case KindRule::TorvikFCOrPellan: return "torvikfc-pellan";
    case KindRule::OrsoloOrQuillet: return "orsolo-quillet";
    case KindRule::ConvergedNotTorvikCNA: return "converged-not-torvik";
    case KindRule::Converged: return "converged";
    case KindRule::Zandor: return "zandor";
    }
    return "?";
}

const char* KeyName(Key k)
{
    static const char* const names[] = {"n", "r", "s", "l", "t", "i", "a", "c", "p", "o", "w0", "w1", "m"};
    auto i = static_cast<size_t>(k);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

const char* KindName(Kind k)
{
    switch (k) {
    case Kind::Adapter: return "adapter";
    case Kind::Decimal: return "decimal";
    case Kind::Text: return "text";
    case Kind::Hex8: return "hex8";
    case Kind::Mac12: return "mac12";
    }
    return "?";
}

}  // namespace

int main()
{
    for (const CommandRow& row : CommandRows()) {
        std::string line(row.word);
        line += '\t';
        line += CheckName(row.check);
        line += '\t';
        line += KindsName(row.kinds);
        line += '\t';
        for (size_t i = 0; i < row.paramCount && i < row.params.size(); ++i) {
            const ParamRule& p = row.params[i];
            if (i > 0) line += ' ';
            line += KeyName(p.key);
            line += ':';
            line += KindName(p.kind);
            if (p.kind == Kind::Decimal && (p.lo != 0 || p.hi != 0)) {
                line += ':' + std::to_string(p.lo) + '-' + std::to_string(p.hi);
            }
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
