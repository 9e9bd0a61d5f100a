// The one place that names the platform. Every other file of the system layer includes this and
// compiles its POSIX or its Windows part; nothing outside src/sys/ looks at these macros.
#pragma once

#if defined(_WIN32)
#define OSTREL_SYS_WINDOWS 1
#else
#define OSTREL_SYS_POSIX 1
#endif
