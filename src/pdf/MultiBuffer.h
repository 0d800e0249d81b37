#pragma once

// The multi-buffer crypto library, when the build has it: many AES and SHA-2
// jobs at once in the lanes of the processor's vectors.
#ifdef MAILSHEET_MULTI_BUFFER

// Without the library's old names (SHA1, AES, ... as macros), which would
// rename libcrypto's functions in any file that includes both.
#ifndef NO_COMPAT_IMB_API_053
#define NO_COMPAT_IMB_API_053
#endif
#include <intel-ipsec-mb.h>

#include <cstddef>
#include <vector>

namespace mailsheet::pdf::multibuffer {

// This thread's manager, made on first use; none when the processor has no
// wide vectors (AVX2 or AVX-512), where lanes gain too little.
IMB_MGR* manager();

// Throws Error "Cannot encrypt the PDF (the multi-buffer library failed:
// <why>)".
[[noreturn]] void failed(IMB_MGR* manager);

// The lanes take less than 64 KiB a job.
inline constexpr std::size_t kLongestCbcJob = 65535;

// AES-CBC encryption of `size` bytes (whole blocks, at most kLongestCbcJob)
// under expanded keys of keyBytes (16 or 32), in place when in == out.
IMB_JOB cbcEncryption(const void* encryptKeys, const void* decryptKeys, std::size_t keyBytes,
                      const unsigned char* in, unsigned char* out, std::size_t size, const unsigned char* iv);

// Runs the jobs, all of one key size, side by side, the longest first: a
// lane group runs until its shortest job ends, so the longest first leave
// the least for the last groups. Throws as failed() when one fails.
void encryptAll(IMB_MGR* manager, std::vector<IMB_JOB>& jobs, IMB_KEY_SIZE_BYTES keySize);

} // namespace mailsheet::pdf::multibuffer

#endif
