// Share modes and the append lock on host descriptors (host layer only).
#pragma once

#include <cstdint>

namespace platform::share {

// True for an open mode byte DOS accepts: access 0..2, sharing 0..4 (bit 7
// ignored).
bool IsValidOpenMode(std::uint8_t mode);

// Claims the share mode for an open description fd: 0, or 5 when another
// open description of the file (any process, this one included) holds a
// mode that the table does not allow beside this one. On 5 nothing is left
// claimed. The claim lasts until the description is closed.
int ClaimShareMode(int fd, std::uint8_t mode);

// The append lock on fd (open for writing): 0, or 5 after 10 s of waiting.
int TakeAppendLock(int fd);
int ReleaseAppendLock(int fd);

}  // namespace platform::share
