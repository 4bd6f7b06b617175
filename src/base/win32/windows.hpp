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

// Registers the window class `name` of this program with `procedure`: its
// atom, or 0 when that fails.
inline ATOM register_window_class(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = name;
  return ::RegisterClassExW(&type);
}
