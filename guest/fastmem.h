#pragma once
// Recompiled guest loads and stores that reach host memory directly
// ("fastmem" with base 0: guest addresses are host addresses). Debian's
// dynarmic takes the fastmem base as a plain pointer, null meaning off, so a
// recompiler instance is built with a marker base, and the two places where
// its run and step entry code load that base are rewritten to load 0.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace guest {

// The base a recompiler instance is built with until its entry code is
// rewritten; never dereferenced.
constexpr uint64_t kFastmemMarkerBase = 0x5158'5646'4D45'4D30;

// The entry code loads the page table with `mov r14, imm64` and then the
// fastmem base with `mov r13, imm64`; these are the two opcodes expected.
struct FastmemEntryPattern {
  std::array<uint8_t, 2> pageTableLoad{0x49, 0xBE};
  std::array<uint8_t, 2> baseLoad{0x49, 0xBD};
};

// An anonymous read-write-execute mapping: where recompiled code lives.
struct CodeRange {
  uint64_t begin;
  uint64_t end;
  bool operator==(const CodeRange&) const = default;
};

// False when the environment says QXV_FASTMEM=0 (or "off"), or when the
// addresses below 64 KiB could not be kept free of mappings.
bool FastmemWanted();

// The process's code ranges now.
std::vector<CodeRange> CodeRanges();

// Finds the entry code of the recompiler instance built since `before` was
// taken and makes its two fastmem base loads load 0; `code` gets the range
// that holds them. Nothing is written, and the answer is false, unless
// exactly two loads of kFastmemMarkerBase, each right after a load of
// `pageTable`, appear in one of the ranges that are new.
bool RewriteFastmemBase(const std::vector<CodeRange>& before, void** pageTable, const FastmemEntryPattern& pattern,
                        CodeRange* code);

// The code ranges of instances with direct accesses, for the process's fault
// handlers: faults there are the recompiler's to turn into callback calls.
void NoteFastmemCode(const CodeRange& code);
void ForgetFastmemCode(const CodeRange& code);
// Async-signal-safe.
bool IsFastmemCode(uint64_t instruction);

// Held while a recompiler instance is built and rewritten, so the code range
// that appeared is that instance's.
std::mutex& JitBuildLock();

}  // namespace guest
