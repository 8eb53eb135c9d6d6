// Inlining hints for the few places where a profile shows that the compiler needs them.
#pragma once

#define ZORIK_ALWAYS_INLINE [[gnu::always_inline]] inline
#define ZORIK_NO_INLINE [[gnu::noinline]]
