// HELP and "?": the command list and the syntax texts of the command words.
#include "CommandHandlers.h"

#include "CommonCode.h"
#include "TolvaneErrorCodes.h"
#include "wintolvane.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// The listed names; not every command is listed, and the factory command never is.
constexpr std::array<const char*, 45> kCommandList = {
    "@",               "changepersonality", "disablebootdevice", "dmatest",          "download",
    "dump",            "enablebootdevice",  "extloopback",       "factorydefaults",  "hbaattr",
    "help",            "intloopback",       "listboot",          "listhba",          "listmac",
    "listrev",         "listWWN",           "logfile",           "pciloopback",      "personalityinfo",
    "readaltboot",     "readbootdevice",    "readconfig",        "readmac",          "readvlanprops",
    "repeat",          "reset",             "restoreDefWWN",     "restoreNVWWN",     "restoredefsvmac",
    "restoredefvlanprops'", "restoreWWN",   "saveWWN",           "screendisplay",    "scriptVWWNN",
    "scriptVWWPN",     "scriptWWNN",        "scriptWWPN",        "setAltBoot",       "setbootdevice",
    "version",         "vpd",               "writesvmac",        "writeWWN",         "writevlanprops",
};

// One help text. The word must be in upper case, because CmdHelp upper-cases what the user typed
// and ShowSyntax compares exactly.
struct SyntaxEntry {
    std::string_view word;
    // Slots without an initializer are null, and ShowSyntax stops at the first null, so the texts
    // must fill the array from the front without gaps. SETBOOTDEVICE is the longest with 10 of the
    // 11 slots; a text of more than 11 pieces needs a larger array to compile.
    std::array<const char*, 11> lines;
    bool consoleOnly;  // written with KXprintf: never to the script log, whatever gScreen says
};

// Searched from top to bottom, so a second entry with the same word would not be reached. The
// table is separate from kCommandList: CHANGEMAC, JUMPER and NETWORKBOOT have a text here without
// being listed, and a new command has to be added to each place where it should appear.
constexpr SyntaxEntry kSyntax[] = {
    {"RESET", {"Syntax: reset <n=adapter/all>\n"}, false},
    {"REPEAT", {"Syntax: repeat <r=count>\n"}, false},
    {"WRITEWWN", {"Syntax: writeWWN <n=adapter/all>\n"}, false},
    {"CHANGEMAC", {"Syntax: changeMAC <n=adapter> <m=MACAddress>\n"}, false},
    {"LOADIMAGE", {"Syntax: loadimage <n=adapter> <i=imagename> <t=type>\n"}, false},
    {"LISTMAC", {"Syntax: listmac\n"}, false},
    {"PERSONALITYINFO", {"Syntax: PersonalityInfo <n=adapter>\n"}, false},
    {"RESTOREMAC", {"Syntax: restoremac <n=adapter>\n"}, false},
    {"CHANGEPERSONALITY", {"Syntax: changePersonality <n=adapter> <p=personality>\n"}, false},
    {"DOWNLOAD",
     {"Syntax: download <n=adapter> <i=path/image_filename>\n",
      "OR\nSyntax: download <a=adaptername> <i=path/image_filename>\n"},
     false},
    {"DUMP", {"Syntax: dump <n=adapter>\n"}, false},
    {"@", {"Syntax: @<script-file>\n"}, false},
    {"PCILOOPBACK", {"Syntax: pciloopback <n=adapter/all> <r=repeat-count> <o=option>\n"}, false},
    {"DMATEST", {"Syntax: dmatest <n=adapter/all> <p=pattern> <c=byte-count> <r=repeat-count>\n"}, false},
    {"INTLOOPBACK",
     {"Syntax: intloopback <n=adapter/all> <r=repeat-count> <o=option>\n",
      "OR\nSyntax (CNA): \nintloopback <n=adapter> <p=pattern> <c=byte-count> <r=repeat-count> <t=type>\n"},
     false},
    {"EXTLOOPBACK",
     {"Syntax: extloopback <n=adapter/all> <r=repeat-count> <o=option>\n",
      "OR\nSyntax (CNA): \nextloopback <n=adapter> <p=pattern> <c=byte-count> <r=repeat-count>\n"},
     false},
    {"LOGFILE", {"Syntax: logfile <l=filename>\n"}, false},
    {"READCONFIG", {"Syntax: readconfig <n=adapter> <r=region> <l=length>\n"}, false},
    {"JUMPER", {"Syntax: jumper <n=adapter> <s=selection> <r=region>\n"}, false},
    {"LISTHBA", {"Syntax: listhba\n"}, false},
    {"LISTHBAS", {"Syntax: listhba\n"}, false},
    {"HBAATTR", {"Syntax (all adapters): hbaattr\n", "OR\nSyntax hbaattr <n=adapter>\n"}, true},
    {"VERSION", {"Syntax: version\n"}, false},
    {"VPD", {"Syntax: vpd <n=adapter>\n"}, false},
    {"LISTBOOT", {"Syntax: listboot <n=adapter>\n"}, false},
    {"ENABLEBOOTDEVICE", {"Syntax: enablebootdevice <n=adapter>\n"}, false},
    {"DISABLEBOOTDEVICE", {"Syntax: disablebootdevice <n=adapter>\n"}, false},
    {"SCREENDISPLAY", {"Syntax: screendisplay <o=option>\n"}, false},
    {"SETBOOTDEVICE",
     {"Syntax: setbootdevice <n=adapter> <w0=WWPN 0> <w1=WWPN 1> <l=LUN> <t=topology>\n", "\tn:  Adapter number\n",
      "\tw0:  First four octets of the target WWPN (ex. \"10000000\")\n",
      "\tw1:  Last four octets of the target WWPN (ex. \"c9abcdef\")\n", "\tl:  Target LUN number\n",
      "\tt:  Link topology\n", "\t    0 - Arbitrated Loop\n", "\t    1 - Point-to-Point\n",
      "\t    2 - Auto - Arbitrated Loop First\n", "\t    3 - Auto - Point-to-Point First\n\n"},
     false},
    {"SETALTBOOT", {"Syntax: setAltBoot <n=adapter> <i=index> <w0=WWPN 0> <w1=WWPN 1> <l=LUN>\n"}, false},
    {"SCRIPTWWPN", {"Syntax: scriptWWPN <n=adapter> <w0=WWPN 0> <w1=WWPN 1>\n"}, false},
    {"SCRIPTWWNN", {"Syntax: scriptWWNN <n=adapter> <w0=WWNN 0> <w1=WWNN 1>\n"}, false},
    {"SCRIPTVWWPN", {"Syntax: scriptVWWPN <n=adapter> <w0=WWPN 0> <w1=WWPN 1>\n"}, false},
    {"SCRIPTVWWNN", {"Syntax: scriptVWWNN <n=adapter> <w0=WWNN 0> <w1=WWNN 1>\n"}, false},
    {"READBOOTDEVICE", {"Syntax: readbootdevice <n=adapter>\n"}, false},
    {"READALTBOOT", {"Syntax: readaltboot <n=adapter>\n"}, false},
    {"LISTREV", {"Syntax: listrev <n=adapter>\n"}, false},
    {"LISTWWN", {"Syntax: listWWN\n"}, false},
    {"SAVEWWN", {"Syntax: saveWWN <n=adapter> <c=wwnfilename>\n"}, false},
    {"RESTORENVWWN", {"Syntax: restoreNVWWN <n=adapter>\n"}, false},
    {"RESTOREDEFWWN", {"Syntax: restoreDefWWN <n=adapter>\n"}, false},
    {"RESTOREWWN", {"Syntax: restoreWWN <n=adapter> <c=wwnfilename>\n"}, false},
    {"READMAC", {"Syntax: readmac <n=adapter>\n", "\tn: The adapter number.\n"}, false},
    {"READVLANPROPS", {"Syntax: readvlanprops <n=adapter>\n", "\tn: The adapter number.\n"}, false},
    {"RESTOREDEFSVMAC", {"Syntax: restoredefsvmac <n=adapter>\n", "\tn: The adapter number.\n"}, false},
    {"WRITESVMAC",
     {"Syntax: writesvmac <n=adapter> <m=mac_address>\n", "\tn: The adapter number.\n",
      "\tm: The semi-volatile MAC Address to write. (ex. 001122334455)\n"},
     false},
    {"RESTOREDEFVLANPROPS", {"Syntax: restoredefvlanprops <n=adapter>\n", "\tn: The adapter number.\n"}, false},
    {"WRITEVLANPROPS",
     {"Syntax: writevlanprops <n=adapter> <i=vlanId> <p=vlanPriority>\n", "\tn: The adapter number.\n",
      "\ti: The VLAN ID [0-4095].\n", "\tp: The VLAN Priority [0-7].\n"},
     false},
    {"FACTORYDEFAULTS", {"Syntax: factorydefaults <n=adapter/all>\n"}, false},
    {"NETWORKBOOT",
     {"Syntax: networkboot <n=adapter> <t=type> <s=status>\n", "\tn:  Adapter number\n", "\tt:  Network boot type\n",
      "\t    pxe - PXE Boot\n", "\ts:  Status\n", "\t    0 - Disabled\n", "\t    1 - Enabled\n\n"},
     false},
};

}  // namespace

// Hands out a view of the constant table, not a copy. The table has static storage, so the view
// stays valid for the whole run. The names keep their display spelling, such as "listWWN", and
// need upper-casing before they are compared with the syntax table.
std::span<const char* const> HelpCommandNames()
{
    return kCommandList;
}

void displayHelp()
{
    char program[32];
    // "./tolvane" takes 9 characters and the terminator, well within the 32 bytes; snprintf would
    // cut a longer name rather than overrun the buffer.
    std::snprintf(program, sizeof program, "./%s", "tolvane");
    PrintThree("%s", "Available Commands:\n");
    for (size_t i = 0; i < kCommandList.size(); ++i) {
        // Four names to a row: the indent is written before i = 0, 4, 8 and the line break after i
        // = 3, 7, 11.
        if (i % 4 == 0) {
            PrintThree("%s", "    ");
        }
        // Pads to 20 columns but does not cut: a longer name would push the rest of its row to the
        // right.
        PrintThree("%-20s", kCommandList[i]);
        if (i % 4 == 3) {
            PrintThree("%s", "\n");
        }
    }
    // The leading line break closes the last row. With 45 names, i = 44 opens a twelfth row and
    // stands there alone, and the loop writes no break after it. A list whose length is a multiple
    // of four would get a blank line here instead.
    PrintThree("\nEnter %s help <command> for command syntax display\n", program);
}

// Prints the text of one command word and tells whether there was one. The match is on the whole
// word and its case: "RESET" is found, "reset" and "RES" are not. On false nothing has been
// printed, and the caller reports the error.
bool ShowSyntax(const char* word)
{
    for (const SyntaxEntry& entry : kSyntax) {
        // Compares the characters, not the pointers, since the left side is a string_view; the
        // word must therefore be a valid terminated string.
        if (entry.word != word) {
            continue;
        }
        for (const char* line : entry.lines) {
            if (line == nullptr) {
                break;
            }
            if (entry.consoleOnly) {
                // The text goes through "%s" so that a percent sign in a syntax line would be
                // printed and not taken as a format.
                KXprintf("%s", line);
            } else {
                PrintThree("%s", line);
            }
        }
        return true;
    }
    return false;
}

uint32_t CmdHelp(CommandContext& ctx)
{
    // The count includes the command word itself: a bare "help" has one word and gets the list,
    // "help reset" has two and gets the syntax of RESET. Words after the second are ignored.
    if (ctx.wordCount <= 1) {
        displayHelp();
        return tolvane_code::kOk;
    }
    // Changes the argument in place, so gCmdArgs[1] stays in upper case after the command has
    // returned.
    ToUpper(gCmdArgs[1]);
    if (ShowSyntax(gCmdArgs[1])) {
        return tolvane_code::kOk;
    }
    PrintThree("%s", "Syntax Error\n");
    // The qualifier matters: a plain kSyntax would name the table of help texts in this file, not
    // the error code.
    return tolvane_code::kSyntax;
}
