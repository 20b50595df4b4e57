#pragma once
// The temporary folders of upgrades, beside the executable they replace. The upgrade that made
// one holds it locked (flock) for as long as it runs, and the system drops the lock when that
// process ends in any way: a folder with such a name that nobody holds is what a killed upgrade
// left behind, and the next upgrade in that folder removes it.
#include <ostream>
#include <string>
#include <string_view>

#include "sys/temp_file.hpp"
#include "sys/unique_fd.hpp"

namespace ostrel::platform {

// What every temporary folder of an upgrade is named: this, then six letters or digits.
inline constexpr std::string_view kUpgradeFolderPrefix = ".ostrel-upgrade-";

// True when `name` is kUpgradeFolderPrefix followed by exactly six ASCII letters or digits (what
// mkdtemp fills in).
bool isUpgradeFolderName(std::string_view name);

// The temporary folder of a running upgrade: removed with everything in it when it goes away,
// and locked until then (where the file system has locks).
struct UpgradeFolder {
  sys::UniqueFd lock;  // declared first: released only after the folder is gone
  sys::TempFolder folder;
};

// Removes the leftovers of killed upgrades from `dir` (a path ending in "/"), then creates and
// locks a new temporary folder there. A leftover is an entry of `dir` with an upgrade folder's
// name that is a folder (a symbolic link is never one, nor followed), is owned by the effective
// user and is locked by nobody. `dir` itself stays locked meanwhile, so that no upgrade takes
// the fresh folder of another for a leftover before it is locked; where `dir` cannot be locked
// (a file system without flock) no leftover is removed. A leftover that cannot be removed is
// written to `messages` as a warning. Throws Error "mkdtemp <path>: <reason>" when the new
// folder cannot be made.
UpgradeFolder startUpgradeFolder(const std::string& dir, std::ostream& messages);

}  // namespace ostrel::platform
