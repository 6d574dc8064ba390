// Handlers of the command words built in this program, by area. Every handler has one shape: it
// gets the parsed line, acts, prints, and returns the command error code.
#ifndef TOLVANE_COMMAND_HANDLERS_H
#define TOLVANE_COMMAND_HANDLERS_H

#include "CommandTable.h"

#include <cstdint>
#include <span>

// cmd_help.cpp
uint32_t CmdHelp(CommandContext& ctx);
void displayHelp();
// The names of the command list, as displayHelp shows them.
std::span<const char* const> HelpCommandNames();
// Prints the syntax lines of an upper-case command word: true when the word has syntax text.
bool ShowSyntax(const char* word);

// cmd_script.cpp
uint32_t CmdLogFile(CommandContext& ctx);
uint32_t CmdScreenDisplay(CommandContext& ctx);

// cmd_listing.cpp
uint32_t CmdVersion(CommandContext& ctx);
uint32_t CmdListWwn(CommandContext& ctx);
uint32_t CmdListMac(CommandContext& ctx);
// The program's name, version and release date, and the management service's version.
void ShowAppRevision();

// cmd_attr.cpp
uint32_t CmdListAttr(CommandContext& ctx);
uint32_t CmdListFw(CommandContext& ctx);

// cmd_display.cpp
uint32_t CmdListHba(CommandContext& ctx);
uint32_t CmdHbaAttr(CommandContext& ctx);
uint32_t CmdPciData(CommandContext& ctx);

// cmd_nvlog.cpp
uint32_t CmdReadNvLog(CommandContext& ctx);

// cmd_revision.cpp
uint32_t CmdListRev(CommandContext& ctx);

// cmd_wwn.cpp
uint32_t CmdScriptWwpn(CommandContext& ctx);
uint32_t CmdScriptWwnn(CommandContext& ctx);
uint32_t CmdScriptVwwpn(CommandContext& ctx);
uint32_t CmdScriptVwwnn(CommandContext& ctx);
uint32_t CmdWriteWwn(CommandContext& ctx);
uint32_t CmdRestoreNvWwn(CommandContext& ctx);
uint32_t CmdRestoreDefWwn(CommandContext& ctx);
uint32_t CmdSaveWwn(CommandContext& ctx);
uint32_t CmdRestoreWwn(CommandContext& ctx);
uint32_t CmdFactoryAddress(CommandContext& ctx);

// cmd_vpd.cpp
uint32_t CmdReadConfig(CommandContext& ctx);
uint32_t CmdWriteVpd(CommandContext& ctx);
uint32_t CmdSaveVpd(CommandContext& ctx);
uint32_t CmdVpd(CommandContext& ctx);

// cmd_diag.cpp
uint32_t CmdPciLoopback(CommandContext& ctx);
uint32_t CmdDmaTest(CommandContext& ctx);
uint32_t CmdIntLoopback(CommandContext& ctx);
uint32_t CmdPhyLoopback(CommandContext& ctx);
uint32_t CmdMacLoopback(CommandContext& ctx);
uint32_t CmdExtLoopback(CommandContext& ctx);
uint32_t CmdDump(CommandContext& ctx);
uint32_t CmdLoadImage(CommandContext& ctx);
uint32_t CmdReadVitesse(CommandContext& ctx);

// cmd_download.cpp
uint32_t CmdDownload(CommandContext& ctx);
uint32_t CmdReset(CommandContext& ctx);
uint32_t CmdJumper(CommandContext& ctx);

// cmd_boot.cpp, cmd_bootparams.cpp, cmd_bootlist.cpp
uint32_t CmdSetBootDevice(CommandContext& ctx);
uint32_t CmdSetAltBoot(CommandContext& ctx);
uint32_t CmdReadBootDevice(CommandContext& ctx);
uint32_t CmdReadAltBoot(CommandContext& ctx);
uint32_t CmdEnableBootDevice(CommandContext& ctx);
uint32_t CmdDisableBootDevice(CommandContext& ctx);
uint32_t CmdGetBootParams(CommandContext& ctx);
uint32_t CmdSetDefBootParams(CommandContext& ctx);
uint32_t CmdListBoot(CommandContext& ctx);
uint32_t CmdNetworkBoot(CommandContext& ctx);

// cmd_mac.cpp
uint32_t CmdWriteSvMac(CommandContext& ctx);
uint32_t CmdRestoreDefSvMac(CommandContext& ctx);
uint32_t CmdWriteVlanProps(CommandContext& ctx);
uint32_t CmdReadVlanProps(CommandContext& ctx);
uint32_t CmdRestoreDefVlanProps(CommandContext& ctx);
uint32_t CmdReadMac(CommandContext& ctx);

// cmd_personality.cpp
uint32_t CmdPersonalityInfo(CommandContext& ctx);
uint32_t CmdChangePersonality(CommandContext& ctx);
uint32_t CmdListFfv(CommandContext& ctx);
uint32_t CmdWriteFfv(CommandContext& ctx);
uint32_t CmdListCna(CommandContext& ctx);

// cmd_factory.cpp
uint32_t CmdFactoryDefaults(CommandContext& ctx);

#endif
