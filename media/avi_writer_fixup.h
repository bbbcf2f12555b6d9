#pragma once
// Rewrites the header area of AVI files that other writers left in the layout of the original
// system's movie library, into the layout our own writer produces:
//   24 bits: the movie list moved so that its first frame chunk lies at byte 2048;
//   8 bits:  the header area, grey palette, movie list header and index rebuilt, frames at 4096.
// Every check and every read is done before the first byte is written: a file that does not
// have the expected layout is left exactly as it is, and a failed write is reported.
#include <string>

namespace media {

enum class AviFixResult {
    Fixed,      // the file now has the final layout
    Unchanged,  // not a layout these passes rewrite (or already final): nothing was written
    Failed,     // the file could not be opened, or a write failed (see the error text)
};

struct AviFixOutcome {
    AviFixResult result = AviFixResult::Unchanged;
    std::string error;
};

// Picks the pass by the size of the video format (40: 24 bits, 1064: 8 bits).
AviFixOutcome fixAviLayout(const std::string& path);
AviFixOutcome fixAviLayout24(int fd);
AviFixOutcome fixAviLayout8(int fd);

}  // namespace media
