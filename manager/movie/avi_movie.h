#pragma once
// The base of the AVI movie reader: the file's path, frame size and open state, and the 12-byte
// "thmb" chunk that the program may keep at the end of a movie's RIFF chunk.
#include <cstdint>
#include <string>

#include "manager/movie/movie_reader.h"

class CAVI : public CMovieReader {
public:
    CAVI() = default;
    CAVI(const CAVI&) = delete;
    CAVI& operator=(const CAVI&) = delete;

    int Open(const char* path) override;
    int Close() override;
    void GetFileName(char* buffer) override;
    MovieFrameSize GetFrameSize() override;

    // The value of the movie's "thmb" chunk; 1 when there is one.
    virtual int ReadThumbChunk(uint32_t* value);
    // Rewrites the value of the "thmb" chunk in place, or appends the chunk to the RIFF chunk.
    virtual int WriteThumbChunk(uint32_t value);

protected:
    bool IsOpen() const { return m_open; }
    const std::string& Path() const { return m_path; }

    int32_t m_width = 0;
    int32_t m_height = 0;

private:
    std::string m_path;
    bool m_open = false;
};

// Byte-level "thmb" chunk access on an open file descriptor; used by CAVI and its tests.
namespace avithumb {
// 1 when a top-level RIFF chunk of form "AVIX" follows the first.
int HasAvixRiff(int fd);
// Finds the "thmb" chunk among the top-level chunks of the first RIFF; 1 with its value (and the
// position of its data when `position` is given).
int FindThumbChunk(int fd, uint32_t* value, uint64_t* position);
// Writes the value in place, or appends the chunk at the end of the first RIFF chunk, moving
// whatever follows that chunk 12 bytes on.
int PutThumbChunk(int fd, uint32_t value);
}  // namespace avithumb
