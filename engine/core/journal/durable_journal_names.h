// Which kept journal files this process knows to have their names on the disk, so that a durable
// flush syncs the folder only for a name that may not be there yet.
//
// A kept journal file made by a flush that was not durable, here or in another process, has a name
// the folder may lose in a power loss; the first durable flush of this process that writes it syncs
// the folder and adds it here. Each file added is held by a read-only descriptor, without a share
// mode or a lock: while it is open its inode cannot be freed and given to a file made later under
// the same name (another process may remove the file and make a new one without a sync), so a file
// known here is the very file whose name went to the disk. Removing a journal file lets its
// descriptor go.
#pragma once

#include <string>

namespace cairn::durable_journal_names {

// True when the path leads to a file whose name this process synced (false when it cannot tell).
bool Known(const std::string& path);
void Add(const std::string& path);
void Forget(const std::string& path);

}  // namespace cairn::durable_journal_names
