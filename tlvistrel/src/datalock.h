// One program per data folder.
//
// Two programs on one data folder would write each other's settings, log
// and photo records over. The first takes an exclusive lock (flock) on the
// folder itself before anything there is read or written, the log file
// included, and holds it for the life of the process; the kernel lets it go
// when the process ends, however it ends, so a killed program leaves no lock
// behind. The holder then writes its process id to the file vistrel4.lock in
// the folder, for the sentence the second start logs (and, on the desktop,
// shows) before it exits with code 1: neither that file's being there nor
// what it says is ever taken for the lock, and whatever stands at its name (a
// folder, a link, a file that cannot be written) neither turns the guard off
// nor stops a start; an Error gives the cause and the folder stays locked. A
// read-only data folder is locked the same way, with that Error.
//
// A lock that cannot be had for another reason (a data folder that cannot be
// opened, a file system without locks) is logged as an Error and the program
// runs on: refusing then would stop a shoot over what is only a safeguard.
#pragma once

#include "tl/core/path.h"
#include "tl/core/string.h"

struct datalock_t {
  int fd;  // -1 while not held
};

void datalock_init(datalock_t& lock);
// Lets the lock go (the process's end does it too).
void datalock_term(datalock_t& lock);

// Takes the lock of `folder` (made when missing). False only when another
// process holds it: `why` is then the sentence to tell, naming the folder and
// the holder's process id when the file gives one. Any other failure is
// logged as an Error and gives true; `lock` is held unless the folder itself
// could not be locked.
bool datalock_take(datalock_t& lock, const tl::dirname_t& folder, tl::string_t& why);
bool datalock_is_held(const datalock_t& lock);
