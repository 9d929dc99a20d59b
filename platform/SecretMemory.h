#pragma once
// Keeping secrets (the password, the hint, the security block, the
// handshake response) out of core files and away from other processes.
//
// protectProcessMemory() is called first thing by every program: on Linux the
// process becomes non-dumpable (no core file; no ptrace, /proc/<pid>/mem or
// /proc/<pid>/environ for other processes of the same user) and its core
// size limit 0. Records that hold secrets for long live in pages of their own
// (makeInSecretPages) that a core file leaves out even where one is written
// (MADV_DONTDUMP). Elsewhere both are plain.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace qv {

void protectProcessMemory();

// Whole pages for size bytes, never shared with other objects; throws
// std::bad_alloc when none are to be had.
void* allocateSecretPages(std::size_t size);
void releaseSecretPages(void* memory, std::size_t size);

template <class T>
struct SecretPagesDelete {
    void operator()(T* object) const {
        object->~T();
        releaseSecretPages(object, sizeof(T));
    }
};

template <class T>
using SecretPtr = std::unique_ptr<T, SecretPagesDelete<T>>;

// Constructs a T in secret pages.
template <class T, class... Args>
SecretPtr<T> makeInSecretPages(Args&&... args) {
    void* memory = allocateSecretPages(sizeof(T));
    try {
        return SecretPtr<T>(new (memory) T(std::forward<Args>(args)...));
    } catch (...) {
        releaseSecretPages(memory, sizeof(T));
        throw;
    }
}

}  // namespace qv
