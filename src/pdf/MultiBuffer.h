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

namespace mailsheet::pdf::multibuffer {

// This thread's manager, made on first use; none when the processor has no
// wide vectors (AVX2 or AVX-512), where lanes gain too little.
IMB_MGR* manager();

// Throws Error "Cannot encrypt the PDF (the multi-buffer library failed:
// <why>)".
[[noreturn]] void failed(IMB_MGR* manager);

} // namespace mailsheet::pdf::multibuffer

#endif
