// ExecuteCommand: the word count bound, the parameters, the adapter checks, then the handler; the
// first failing check wins and its code becomes WIN_Error.
#include "Dispatcher.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "Board.h"
#include "CommandTable.h"
#include "CommonCode.h"
#include "FrontEndGlobals.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <cstdio>
#include <span>

using namespace tolvane_code;

namespace {

bool Printf(const CommandRow& row)
{
    return (row.flags & kPrintfVariants) != 0;
}

uint32_t InvalidAdapter(const CommandRow& row, uint32_t number)
{
    if (Printf(row)) {
        PrintThree("Invalid Adapter Number: %u\n", number);
    } else {
        Report("Invalid Adapter Number: %u", number);
    }
    return kInvalidAdapter;
}

uint32_t NotSupportedOn(uint32_t number)
{
    PrintThree("Command not supported on Adapter Number: %u\n", number);
    return kNotSupported;
}

bool IsPort(uint32_t index)
{
    return index < gAdapterCount && AdapterExists4V2(index) != 0;
}

uint32_t CheckAdapter(const CommandRow& row, uint32_t index, uint32_t number)
{
    switch (row.check) {
    case Check::None:
        return kOk;
    case Check::Port:
        return IsPort(index) ? kOk : InvalidAdapter(row, number);
    case Check::PortKind:
        if (IsPort(index)) {
            return kOk;
        }
        if (isHBATypeStrandcore(index)) {
            return NotSupportedOn(number);
        }
        PrintThree("Invalid Adapter Number: %u\n", number);
        return kInvalidAdapter;
    case Check::Entry:
        return AdapterExists4V2(index) ? kOk : InvalidAdapter(row, number);
    case Check::Nic:
        if (!AdapterExists4V2(index)) {
            PrintThree("Invalid Adapter Number: %u\n", number);
            return kInvalidAdapter;
        }
        if (!isHBATypeStrandcoreNIC(index)) {
            PrintThree("Command not supported by Adapter Number: %u\n", number);
            return kNotSupported;
        }
        return kOk;
    case Check::NicListing:
        return (AdapterExists4V2(index) && isHBATypeStrandcoreNIC(index)) ? kOk : InvalidAdapter(row, number);
    }
    return kOk;
}

// Either device id of an entry may carry the family of a converged function.
template <typename Pred>
bool EitherId(uint32_t index, Pred pred)
{
    const AdapterListEntry& e = gAdapters[index];
    return pred(e.pciDeviceId) != 0 || pred(static_cast<int>(e.cnaDeviceId)) != 0;
}

uint32_t CheckKinds(const CommandRow& row, uint32_t index, uint32_t number)
{
    if (!AdapterExists4V2(index)) {
        return kOk;  // the adapter check has already answered for a missing entry
    }
    bool ok = true;
    switch (row.kinds) {
    case KindRule::TorvikFCOrPellan:
        ok = isTorvikFC(index) || EitherId(index, isPellanBoard);
        break;
    case KindRule::OrsoloOrQuillet:
        ok = EitherId(index, isOrsoloBoard) || EitherId(index, isQuilletBoard);
        break;
    case KindRule::ConvergedNotTorvikCNA:
        // Ids that could not be read tell no family: the entry is not known not to be a Torvik one.
        ok = isHBATypeStrandcore(index) && !isTorvikCNA(index) && !CnaIdsUnread(gAdapters[index]);
        break;
    case KindRule::Converged:
        ok = isHBATypeStrandcore(index) != 0;
        break;
    case KindRule::Zandor:
        ok = isZandorBoard(gAdapters[index].pciDeviceId) != 0;
        break;
    default:
        break;
    }
    return ok ? kOk : NotSupportedOn(number);
}

bool OutsideBound(const CommandRow& row, int wordCount)
{
    return (row.minWords != 0 && wordCount < row.minWords) || (row.maxWords != 0 && wordCount > row.maxWords);
}

uint32_t SyntaxError(const CommandRow& row)
{
    Report("%s", row.syntaxText != nullptr ? row.syntaxText : "Syntax Error\n");
    return kSyntax;
}

uint32_t Dispatch(const CommandRow& row, int wordCount)
{
    CommandContext ctx{row, wordCount, {}};
    if ((row.flags & kRowScriptOnlyFirst) != 0 || (row.flags & kParsedByHandler) != 0) {
        if ((row.flags & kRowScriptOnlyFirst) == 0 && OutsideBound(row, wordCount)) {
            return SyntaxError(row);
        }
        return row.handler(ctx);
    }
    if ((row.flags & kBoundAfterParams) == 0 && OutsideBound(row, wordCount)) {
        return SyntaxError(row);
    }
    if (uint32_t code = ParseParameters(row, std::span<char[kCmdWordSize]>(gCmdArgs), wordCount, ctx.params);
        code != kOk) {
        return code;
    }
    if ((row.flags & kBoundAfterParams) != 0 && OutsideBound(row, wordCount)) {
        return SyntaxError(row);
    }
    if ((row.flags & kRowNotInScript) != 0 && gScript) {
        Report("%s", "writeWWN Command NOT supported in script file");
        return kNotInScript;
    }
    if (ctx.params.Has(Key::N) && !ctx.params.all) {
        ctx.hasAdapter = true;
        ctx.index = ctx.params.adapterNumber - 1;  // 32 bits: n=0 and n=257 name no entry
    } else if ((row.flags & kNeedsAdapter) != 0 && !ctx.params.all) {
        // A command that acts on one adapter and was given none must not act on a stale number.
        Report("%s", Printf(row) ? "Incorrect Input Symbols\n" : "Incorrect Input Symbols");
        return kMissingParameters;
    }
    if (ctx.hasAdapter) {
        if (uint32_t code = CheckAdapter(row, ctx.index, ctx.params.adapterNumber); code != kOk) {
            return code;
        }
        if (uint32_t code = CheckKinds(row, ctx.index, ctx.params.adapterNumber); code != kOk) {
            return code;
        }
    }
    return row.handler(ctx);
}

}  // namespace

uint32_t ExecuteCommand(int wordCount)
{
    WIN_Error = kOk;
    if (wordCount < 1) {
        wordCount = 1;  // an empty command word is still a word
    }
    ToUpper(gCmdArgs[0]);
    const CommandRow* row = FindCommand(gCmdArgs[0]);
    if (row == nullptr) {
        // The message line keeps its own line feed, so an empty line follows it; the word is cut to
        // what the message buffer holds.
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "%% Unknown command: %.235s\n", gCmdArgs[0]);
        PrintTwo();
        WIN_Error = kUnknownCommand;
        return WIN_Error;
    }
    WIN_Error = Dispatch(*row, wordCount);
    return WIN_Error;
}
