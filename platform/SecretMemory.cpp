/*
 * On Linux, keeps the process out of core files and gives secrets mappings of their own; elsewhere
 * the pages come from the plain heap and the process protection does nothing.
 */
#include "platform/SecretMemory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace qv {

#if defined(__linux__)

void protectProcessMemory() {
    // Soft and hard limit are both zero, so an unprivileged process cannot raise it again.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void* allocateSecretPages(std::size_t size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null.
    if (memory == MAP_FAILED) throw std::bad_alloc();
    ::madvise(memory, size, MADV_DONTDUMP);  // where it is not known, the process is non-dumpable all the same
    return memory;
}

void releaseSecretPages(void* memory, std::size_t size) { ::munmap(memory, size); }

#else

void protectProcessMemory() {}

void* allocateSecretPages(std::size_t size) { return ::operator new(size); }

void releaseSecretPages(void* memory, std::size_t) { ::operator delete(memory); }

#endif

}  // namespace qv
