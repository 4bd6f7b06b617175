// <windows.h> as the client includes it: lean, and without the macros that
// would shadow names of the host's own (min, max, MessageBox).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef MessageBox
