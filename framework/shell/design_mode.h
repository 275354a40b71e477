// Design mode's part of the frame and of the framework start and stop: the workspace link with
// the status text the connection screen shows, the frame step that dispatches the workspace's
// packets, and the chunks only the workspace sends (the camera, the directors camera, the
// camera matrix request and the link reset).
#pragma once

#include <cstdint>
#include <string>

// The port the link listens on (kWorkspacePort unless set; 0 lets the system pick one).
void SetWorkspaceLinkPort(uint16_t port);
uint16_t GetWorkspaceLinkPort();

// The design setting that widens the listener: a dotted IPv4 address ("0.0.0.0" for every
// interface) under the design settings key, read at each start of the link (the user's value,
// else the machine's). Without it the link listens on 127.0.0.1 only.
constexpr const char *kWorkspaceAddressSetting = "WorkspaceAddress";
// The design setting that sets the link's deadline: milliseconds in decimal, from
// kWorkspaceDeadlineMin to kWorkspaceDeadlineMax (kWorkspaceDeadlineMs without it), read at each
// start of the link. The workspace has that long to send a whole packet once it began one, to
// take what the game sends, and, when another connection waits, to send anything at all.
constexpr const char *kWorkspaceTimeoutSetting = "WorkspaceTimeout";
// The design setting that asks for design mode ("true"; off when missing), as the command
// line's --design does; only the user's own settings ask, never the machine's. A data folder's
// "design.txt" alone asks for nothing.
constexpr const char *kDesignModeSetting = "DesignMode";
bool IsDesignModeSettingOn();
// A design setting's text, the user's before the machine's (or the user's only); empty when
// none holds it. Only read: unlike GetDesignSetting, a lookup creates and copies nothing.
std::string PeekDesignSetting(const char *name, bool userOnly = false);
// The address from the command line; it wins over the setting. False (nothing changed) for a
// text that is no dotted IPv4 address.
bool SetWorkspaceAddressOption(const char *address);
// Forgets the command-line address: the setting decides again.
void ClearWorkspaceAddressOption();

// Starts the link, sets the status text ("Listening On ADDRESS : PORT " or the error text) and
// sends the debug output to the workspace; the result of the link's start.
bool StartWorkspaceLink();
void StopWorkspaceLink();
bool IsWorkspaceLinkActive();

// Before the logic: every whole packet the workspace sent, through the chunk dispatcher.
void ProcessWorkspacePackets();

// 1795 set camera, 1800 and 1801 the directors camera, 1816 the camera matrix request.
void RegisterDesignChunks();
void UnregisterDesignChunks();
// 1809: the link stops and starts again.
void RegisterWorkspaceResetChunk();
void UnregisterWorkspaceResetChunk();

// The connection page; destroying one that is not there does nothing.
void CreateConnectionScreen();
void DestroyConnectionScreen();
