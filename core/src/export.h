/*
 * Gives a function an unmangled C name and makes it visible outside the library.
 */
#pragma once

#if defined(_WIN32)
#define PENDRELL_EXPORT extern "C" __declspec(dllexport)
#else
#define PENDRELL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
