#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Private to the engine, as every "_internal" header of engine/ is.
//
// Owning handles for what a patch job acquires. Each releases only what was
// obtained; the job declares them so that their destruction order is its
// clean-up order.

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
// A byte buffer from the global allocator; empty when allocation failed.
using ByteBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

inline ByteBuffer allocateBytes(std::size_t count) {
    return ByteBuffer(static_cast<std::uint8_t*>(std::malloc(count)));
}

// Deletes the staging file when the job lets go of it, once it was created.
class StagingFileRemover {
  public:
    explicit StagingFileRemover(const char* name) : name_(name) {}
    StagingFileRemover(const StagingFileRemover&) = delete;
    StagingFileRemover& operator=(const StagingFileRemover&) = delete;
    ~StagingFileRemover();

    void arm() { armed_ = true; }

  private:
    const char* name_;
    bool armed_ = false;
};
