#pragma once
// The launcher's resources: command, menu, icon and dialog numbers, the tray menu and the tray
// picture. Threads: the UI thread.

#include <QIcon>
#include <QMenu>
#include <QString>
#include <memory>

inline constexpr unsigned IDR_TRAYMENU = 130;  // the tray menu, also the tray icon's identifier
inline constexpr unsigned IDI_TRAY = 153;
inline constexpr unsigned IDD_ABOUTBOX = 161;
inline constexpr unsigned ID_TRAY_CLIENT_MANAGEMENT = 32771;
inline constexpr unsigned ID_TRAY_EXIT = 32774;
inline constexpr unsigned ID_TRAY_PROPERTIES = 32780;
inline constexpr unsigned WM_TRAY_NOTIFY = 0x0400 + 10;  // WM_USER + 10

// The first popup of menu resource `id`, its entries carrying their command numbers as data
// (separators none) and their object names; null when there is no such menu.
std::unique_ptr<QMenu> LoadMenuPopup(unsigned id);

// The command number of an entry of a loaded popup; 0 for a separator or a foreign entry.
unsigned CommandOf(const QAction* entry);

// Icon resource `id`, drawn at the sizes that notification areas ask for; a null icon when
// there is no such icon.
QIcon LoadIconResource(unsigned id);
