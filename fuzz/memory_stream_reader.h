#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "engine/patch_stream_reader.h"

// Decoded stream bytes held in memory, read in order: drives the engine's
// rebuild walk without files or a decoder (the records fuzzer, and the
// engine test that guards the walk's bounds).
class MemoryStreamReader final : public PatchStreamReader {
  public:
    explicit MemoryStreamReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool readExactly(std::uint8_t* destination, std::int32_t length) override {
        if (length < 0 || static_cast<std::size_t>(length) > bytes_.size() - position_) {
            return false;
        }
        if (length > 0) {
            std::memcpy(destination, bytes_.data() + position_, static_cast<std::size_t>(length));
            position_ += static_cast<std::size_t>(length);
        }
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};
