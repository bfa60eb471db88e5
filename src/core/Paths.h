#pragma once

#include <QString>

// Owns every on-disk location of the program.  Folders are made 0700; tests
// point the whole tree at a scratch folder (PathsOptions).
class Paths {
public:
    // Per-user application data folder (QStandardPaths::AppDataLocation).
    static QString appDataDir();
    // appDataDir() + "/Data": the ".dat" files.
    static QString dataDir();
    // appDataDir() + "/log".
    static QString logDir();
    // appDataDir() + "/preferences.json": the preference store.
    static QString preferencesFile();
    // Per-user runtime folder (XDG_RUNTIME_DIR), for the single-instance
    // socket.  Without one: a private folder in the temporary folder,
    // "tessaro-<uid>", or appDataDir() + "/run" when that name is taken.
    static QString runtimeDir();
    // This account's own temporary folder: runtimeDir(), never a name of
    // its own in the temporary folder every account shares.
    static QString tempDir();
    // The tunnel service's ring log: KVM/conf/log.bin in the per-user generic
    // data folder (~/.local/share).
    static QString tunnelRingLog();
    // The console window's web-view data: appDataDir() + "/KVM/WebView2Data".
    static QString consoleWebViewDataDir();
    // The terminal window's: appDataDir() + "/KVMTerminal/WebView2Data".
    static QString terminalWebViewDataDir();

    // A helper program of ours ("tessaro-console", "tessaro-rpc-host",
    // "tessaro-tunnel-service"): helperProgramOf the running program's
    // folder, or in PathsOptions' folder.
    static QString helperProgram(const QString& name);
    // Installed, the helpers sit in the package's libexec folder
    // (/usr/libexec/tessaro beside /usr/bin); in a build folder, beside the
    // program.
    static QString helperProgramOf(const QString& programDir, const QString& name);

    // Creates the folder with missing parents and gives it mode 0700.
    static bool ensureDir(const QString& path);
    // A real folder (not a link) of this user's, closed to everyone else (0700).
    static bool isPrivateDir(const QString& path);
    // Makes the folder 0700 when it is missing (its parent must exist);
    // true only when it is then a private folder (isPrivateDir).
    static bool ensurePrivateDir(const QString& path);
};
