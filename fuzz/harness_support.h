#pragma once

#include <cstdint>
#include <span>
#include <vector>

// What every fuzz target shares: a private scratch folder to run jobs in,
// quiet diagnostics, counted dialogs and invariants that abort loudly.

using ByteVector = std::vector<std::uint8_t>;

// Aborts with `what` unless `condition` holds: libFuzzer then keeps the input.
void require(bool condition, const char* what);

// True when the environment variable `name` is "1"; unset, empty or "0" is
// off.
bool switchedOn(const char* name);

// Once per process: silences the job's diagnostic lines (unless
// TAVRIN_FUZZ_VERBOSE=1), counts dialogs instead of showing them, and
// moves into a fresh scratch folder that is removed at exit. Corpus folders
// and -artifact_prefix must therefore be absolute paths.
void prepareHarness();

bool harnessIsVerbose();

// Dialogs raised since the last call.
int takeDialogCount();

bool fileExists(const char* name);
void writeWholeFile(const char* name, std::span<const std::uint8_t> bytes);
ByteVector readWholeFile(const char* name);

// The container's 32-bit little-endian fields, written out here rather than
// taken from the engine so that the harnesses' model stays independent of it.
std::int32_t fieldAt(std::span<const std::uint8_t> bytes, std::size_t offset);
void storeField(std::uint8_t* bytes, std::int32_t value);
void appendField(ByteVector& bytes, std::int32_t value);

// The MD5 digest of `bytes` by the engine's digest.
void digestBytes(std::span<const std::uint8_t> bytes, std::uint8_t digest[16]);
